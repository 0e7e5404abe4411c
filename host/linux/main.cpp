// orvela: opens the main window, starts the engine with the application from the folder "data"
// and the command-line arguments, registers the native plug-ins and runs the event loop until
// the window is closed, or SIGTERM, SIGINT or SIGHUP asks it to end. Exit status 0 then; 1 when
// the window cannot be opened.
#include "engine/client/engine_project.h"
#include "engine/codec/standard_message_codec.h"
#include "host/linux/command_line.h"
#include "host/linux/main_window.h"
#include "host/linux/termination_signals.h"
#include "orvela_version.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The entry-point arguments: everything after the program name, before Qt takes out its own
// options. An argument that is not UTF-8 becomes an empty text.
std::vector<std::string> entryPointArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument(argv[i]);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(argument.data());
        if (!orvela::codec::isValidUtf8({bytes, argument.size()}))
            argument.clear();
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

QtMessageHandler previousHandler = nullptr;

// While the application object starts, a fatal message (no display, no usable platform plug-in)
// means that no window can be opened: say so and exit with 1 instead of aborting.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\nFailed to open the window.\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
    previousHandler = qInstallMessageHandler(startupMessageHandler);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    QCoreApplication::setApplicationName(QStringLiteral("orvela"));
    return application;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVELA_VERSION));
    orvela::host::answerHelpAndVersion(argc, argv);

    const std::vector<std::string> arguments = entryPointArguments(argc, argv);
    const auto application = startApplication(argc, argv);
    orvela::host::refuseUnknownOptions(*application);

    orvela::client::EngineProject project("data");
    project.setEntryPointArguments(arguments);

    orvela::host::MainWindow window(project);
    // Asked to end by the desktop or the terminal: end as when the window is closed.
    const orvela::host::TerminationSignals endRequests([&window](int) { window.close(); });
    if (!window.open(QStringLiteral("Orvela"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window.setQuitOnClose(true);
    return QApplication::exec();
}
