// orvela-devserver: runs the local lesson service until interrupted.
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>

namespace {
// The text shown by --help, which describes the ports, the data folder, the seeded accounts and
// the control API.
const char* const kDescription =
    "Orvela local lesson service: HTTPS and the lesson WebSocket (WSS) on one TLS port, a plain-HTTP\n"
    "control API on 127.0.0.1, one-time sign-in codes printed here.\n"
    "\n"
    "Ports: --port (default 8443) serves https://localhost:PORT and wss://localhost:PORT/ws/chat/;\n"
    "--control-port (default 8444) serves http://127.0.0.1:PORT. Port 0 picks a free port.\n"
    "\n"
    "Data folder (--data): ca.pem (the CA to trust), server.pem/server.key, update-signing.key/.pub,\n"
    "client-config.json (pass it to the client with --config), devserver.json (ports, addresses and\n"
    "the control API's secret, owner-only), devserver.lock (one service per data folder),\n"
    "storage/ (diagnostics uploads), crash-reports/ (received envelopes), boards/ (last board image\n"
    "per user), sessions.json (accounts registered by phone and the tokens given out, so that a\n"
    "restart keeps everybody signed in). Everything is created on first start and reused afterwards.\n"
    "\n"
    "Seeded accounts (password from --password, default orvela123; sign-in codes appear here):\n"
    "  13800000001  user 1001  trial lesson\n"
    "  13800000002  user 1002  trial over\n"
    "  13800000003  user 1003  bound; math lesson one minute after start, 20 minutes long\n"
    "  13800000004  user 1004  bound; insufficient balance\n"
    "  13800000005  user 1005  bound; no schedule\n"
    "  13800000006  user 1006  bound; English lesson like 1003's (no board pictures)\n"
    "  13800000007  user 1007  bound; Chinese lesson like 1003's\n"
    "A new phone number signing in with a code becomes a new trial user. Huawei sign-in accepts\n"
    "openId \"hw-open-<user id>\". Signing in signs the same user out elsewhere.\n"
    "\n"
    "The lesson socket is let in only while the user's lesson (or trial) is open. The update feeds\n"
    "offer this build's own version until POST /updates/publish offers a newer one.\n"
    "\n"
    "Control API (JSON; every call with \"Authorization: Bearer <controlSecret>\" from devserver.json):\n"
    "GET /state, GET /code, GET /board?user=, GET /utterance?user=, POST /users/case,\n"
    "POST /users/subject, POST /users/forbid, POST /clock, POST /faults/close, POST /faults/refuse,\n"
    "POST /faults/stall, POST /faults/tts, POST /faults/download, POST /faults/crash-intake,\n"
    "POST /updates/publish, POST /updates/withdraw, GET|POST /behaviour, POST /revoke, GET /uploads,\n"
    "GET /crash-reports (the crash reports received, parsed)\n"
    "(see devserver/devserver_control.h).";
}  // namespace

// Parses the command line into the server options, starts the server and runs the event loop. It
// exits with 2 on a bad port number and with 1 when the server cannot start.
int main(int argc, char** argv) {
    // Offscreen: the avatars are drawn with QPainter, no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before parser.process below, which reads its arguments.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvela-devserver"));
    // The version that --version prints is the client version this server was built for.
    QCoreApplication::setApplicationVersion(orvela::devserver::builtClientVersion());

    // The default sits under the user's generic data location, for example
    // ~/.local/share/orvela-devserver on Linux.
    const QString defaultDataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   QStringLiteral("/orvela-devserver");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data folder (default: %1).").arg(defaultDataDir),
                                  QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTPS/WSS port, 0 for a free one."),
                                  QStringLiteral("PORT"), QStringLiteral("8443"));
    const QCommandLineOption controlPort(QStringLiteral("control-port"),
                                         QStringLiteral("Control API port on 127.0.0.1, 0 for a free one."),
                                         QStringLiteral("PORT"), QStringLiteral("8444"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Password of the seeded accounts."),
                                      QStringLiteral("PASSWORD"), QStringLiteral("orvela123"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print errors only."));
    const QCommandLineOption espeak(
        QStringLiteral("espeak"),
        QStringLiteral("The speech synthesiser for the pupil's voice (Debian package "
                       "espeak-ng)."),
        QStringLiteral("PROGRAM"), QStringLiteral("espeak-ng"));
    parser.addOptions({data, port, controlPort, password, quiet, espeak});
    // process handles --help and --version and exits on unknown options, so option values are read
    // only after it returns.
    parser.process(app);

    orvela::devserver::DevServerOptions options;
    // A relative --data is made absolute against the current folder, so later uses do not depend
    // on the working directory.
    options.dataDir = parser.isSet(data) ? QDir(parser.value(data)).absolutePath() : defaultDataDir;
    options.espeakProgram = parser.value(espeak);
    bool portOk = false;
    bool controlOk = false;
    // toUShort fails on non-numbers and on anything beyond 65535, for example "abc" or 70000. A
    // port of 0 passes and asks for a free port.
    options.port = parser.value(port).toUShort(&portOk);
    options.controlPort = parser.value(controlPort).toUShort(&controlOk);
    if (!portOk || !controlOk) {
        // Exit status 2 marks a usage error and keeps it apart from the start failure below, which
        // exits with 1.
        std::fputs("orvela-devserver: ports must be numbers from 0 to 65535\n", stderr);
        return 2;
    }
    options.seedPassword = parser.value(password);
    // Set before the server is built, so that its startup lines are already subject to --quiet.
    orvela::devserver::setQuiet(parser.isSet(quiet));

    orvela::devserver::DevServer server(options);
    QString error;
    // start reports why it failed through error. The message goes to standard error even under
    // --quiet.
    if (!server.start(error)) {
        orvela::devserver::logError(QStringLiteral("orvela-devserver cannot start: ") + error);
        return 1;
    }
    // The event loop runs until the process is interrupted, and its return value becomes the exit
    // status.
    return app.exec();
}
