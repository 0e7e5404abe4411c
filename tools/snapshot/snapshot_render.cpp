/*
 * Implements the render subcommand. It parses options, decodes the snapshot, loads it into a
 * BoardController, captures a PNG and writes it to disk. Pictures reach the board through
 * FolderPictures, which reads them from one folder. The controller's load and capture are
 * coroutine tasks, waited on synchronously here with QCoro::waitFor. The viewport size is set
 * before loading, and the board must be loaded before it is captured.
 */
#include "tools/snapshot/snapshot_render.h"

#include "app/board/board_controller.h"
#include "app/board/snapshot_format.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>

namespace orvela::tools {
namespace {

using namespace orvela::board;

class FolderPictures final : public BoardPictureFiles {
public:
    // Resolves picture names inside one folder. loadImage reads the picture synchronously. On
    // failure it prints a warning and returns a FormatFailure error, so the picture is left out.
    explicit FolderPictures(QString folder) : folder_(std::move(folder)) {}
    [[nodiscard]] QString imagePath(const QString& fileName) const override {
        return QDir(folder_).filePath(fileName);
    }
    [[nodiscard]] QCoro::Task<Result<QImage>> loadImage(QString fileName) override {
        QImageReader reader(imagePath(fileName));
        QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "warning: picture %s left out: %s\n", qPrintable(imagePath(fileName)),
                         qPrintable(reader.errorString()));
            co_return Result<QImage>::error(makeError<FormatFailure>(reader.errorString()));
        }
        co_return Result<QImage>::ok(std::move(image));
    }

private:
    QString folder_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: orvela-snapshot render FILE OUT.png [--width W --height H] [--images DIR]\n");
    return 2;
}

}  // namespace

int renderSnapshot(const QStringList& arguments) {
    if (arguments.size() < 2)
        return usage();
    const QString input = arguments[0], output = arguments[1];
    double width = 1280, height = 720;
    // By default pictures come from two levels above the snapshot's folder. For example,
    // /data/users/u/board.json gives /data/images.
    QString images = QFileInfo(input).absoluteDir().absoluteFilePath(QStringLiteral("../../images"));
    // Options come in name–value pairs. A name without a value, or an unknown name, returns the
    // usage code.
    for (qsizetype i = 2; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size())
            return usage();
        const QString& option = arguments[i];
        bool ok = true;
        if (option == QLatin1String("--width")) {
            width = arguments[i + 1].toDouble(&ok);
        } else if (option == QLatin1String("--height")) {
            height = arguments[i + 1].toDouble(&ok);
        } else if (option == QLatin1String("--images")) {
            images = arguments[i + 1];
        } else {
            return usage();
        }
        // Fails on a number that does not parse, or on any width or height that is not positive.
        // For example, "--width -5" returns 2. NaN also fails, because NaN > 0 is false.
        if (!ok || (option != QLatin1String("--images") && !(width > 0 && height > 0)))
            return usage();
    }

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "error: cannot open %s: %s\n", qPrintable(input),
                     qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray text = file.readAll();
    const auto decoded =
        decodeSnapshot(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // An empty file is decoded too, but its result is ignored. It then goes on as a board with
    // nothing loaded.
    if (!text.isEmpty() && !decoded) {
        std::fprintf(stderr, "error: %s\n", qPrintable(decoded.error()->toString()));
        return 1;
    }

    FolderPictures pictures(images);
    BoardController board(pictures);
    board.setViewportSize(QSizeF(width, height));
    if (!text.isEmpty()) {
        auto loading = board.load(decoded.value());
        // load yields false when the board would need more tile memory than the limit, and that
        // case exits 1.
        if (!QCoro::waitFor(loading)) {
            std::fprintf(stderr, "error: the board would take more tile memory than the limit to show\n");
            return 1;
        }
    }
    auto capturing = board.captureImage();
    // captureImage yields no PNG for an empty board. So an empty snapshot fails here with exit 1,
    // while validate accepts it.
    const std::optional<QByteArray> png = QCoro::waitFor(capturing);
    if (!png) {
        std::fprintf(stderr, "error: the board is empty, there is nothing to render\n");
        return 1;
    }
    QFile out(output);
    // A short write counts as a failure, the same as a file that cannot be opened.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*png) != png->size()) {
        std::fprintf(stderr, "error: cannot write %s: %s\n", qPrintable(output),
                     qPrintable(out.errorString()));
        return 1;
    }
    std::printf("ok: %s\n", qPrintable(output));
    return 0;
}

}  // namespace orvela::tools
