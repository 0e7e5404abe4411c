// orvela-snapshot: checks a board snapshot file.
//
//   orvela-snapshot validate FILE
//
// Prints the element count per kind and exits 0, or prints the first error (with the index of
// the bad item) and exits 1. Usage errors exit 2.
#include "app/board/snapshot_format.h"

#include "tools/snapshot/snapshot_render.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <map>

using namespace orvela::board;

namespace {

// Prints the usage of both subcommands and returns 2, the usage-error exit code.
int usage() {
    std::fprintf(stderr,
                 "usage: orvela-snapshot validate FILE\n"
                 "       orvela-snapshot render FILE OUT.png [--width W --height H] [--images DIR]\n");
    return 2;
}

// Reads the whole file. An empty file counts as a valid empty board and exits 0 without decoding.
int validate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "error: cannot open %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray text = file.readAll();
    if (text.isEmpty()) {
        std::printf("ok: empty file (an empty board)\n");
        return 0;
    }
    const auto decoded =
        decodeSnapshot(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!decoded) {
        // A SnapshotFormatFailure also reports the bad item's index, printed as -1 when it has
        // none, and the key at fault. Other errors print only their text.
        if (const auto failure = orvela::errorAs<SnapshotFormatFailure>(decoded.error()))
            std::printf("error: item %d: key \"%s\": %s\n", failure->itemIndex().value_or(-1),
                        qPrintable(failure->key()), qPrintable(failure->message()));
        else
            std::printf("error: %s\n", qPrintable(decoded.error()->toString()));
        return 1;
    }
    // The std::map is keyed by the kind's integer, so kinds print in ascending order. For example,
    // kinds 2, 0, 2 print "ok: 3 elements: <kind 0> 1, <kind 2> 2".
    std::map<int, int> counts;
    for (const SketchElement& e : decoded.value()) ++counts[static_cast<int>(e.kind())];
    std::printf("ok: %lld elements", static_cast<long long>(decoded.value().size()));
    const char* separator = ": ";
    for (const auto& [kind, count] : counts) {
        std::printf("%s%s %d", separator, qPrintable(kindName(static_cast<SketchElement::Kind>(kind))),
                    count);
        separator = ", ";
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Rendering paints into images; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // render takes its own arguments after the subcommand and returns its own exit code.
    if (args.size() >= 2 && args[1] == QLatin1String("render"))
        return orvela::tools::renderSnapshot(args.mid(2));
    // validate needs exactly three arguments: the program, "validate", and FILE.
    if (args.size() != 3 || args[1] != QLatin1String("validate"))
        return usage();
    return validate(args[2]);
}
