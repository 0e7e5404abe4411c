/*
 * Assembles and runs the local lesson service. start() locks the data folder and clears the
 * previous run's state files, then prepares the TLS material, the update feed, the clock, the HTTP
 * and WebSocket servers behind one connection gate, and the route table. It listens on the TLS
 * port before it creates the account registry and chat hub, because both need the port that was
 * actually bound. The control API then gets a fresh secret and its own port, and the state files
 * are written last. Requests that QHttpServer has no handler for go to answer(); socket upgrades
 * are judged by the chat hub through the gate.
 */
#include "devserver/devserver.h"

#include "devserver/devserver_control.h"
#include "devserver/devserver_files.h"
#include "devserver/devserver_gate.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_reply.h"
#include "devserver/devserver_tls.h"
#include "devserver/devserver_tts.h"
#include "devserver/routes/service_routes.h"
#include "orvela_version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLockFile>
#include <QStandardPaths>
#include <QWebSocketServer>

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;
}  // namespace

QString builtClientVersion() {
    return QStringLiteral(ORVELA_VERSION);
}

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

DevServer::~DevServer() {
    // Sessions first: they refer to the accounts, the clock and the voice.
    chat_.reset();
}

quint16 DevServer::port() const {
    // Before start() builds the gate this is 0, so every URL built from it reads port 0 until
    // then.
    return gate_ ? gate_->port() : 0;
}
quint16 DevServer::controlPort() const {
    return controlPortNumber_;
}
QString DevServer::baseUrl() const {
    return QStringLiteral("https://localhost:%1").arg(port());
}
QString DevServer::controlUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(controlPort());
}
QByteArray DevServer::controlAuthorization() const {
    return "Bearer " + controlSecret_.toLatin1();
}
QString DevServer::crashReportDsn() const {
    return QStringLiteral("https://%1@localhost:%2/%3")
        .arg(options_.crashReportKey)
        .arg(port())
        .arg(options_.crashReportProject);
}
QString DevServer::caCertificateFile() const {
    return caCertificateFile_;
}
QString DevServer::clientConfigFile() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("client-config.json"));
}
QString DevServer::storageFolder() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("storage"));
}
QString DevServer::crashReportFolder() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("crash-reports"));
}
QString DevServer::boardFolder() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("boards"));
}

bool DevServer::start(QString& error) {
    if (options_.dataDir.isEmpty()) {
        error = QStringLiteral("no data folder given");
        return false;
    }
    // The lock is taken before any file is removed, so a second start on a folder in use fails
    // here and leaves the running service's files in place.
    if (!lockDataFolder(error))
        return false;
    // Stale state of an earlier run must not make a script think this one is listening.
    QFile::remove(clientConfigFile());
    QFile::remove(QDir(options_.dataDir).absoluteFilePath(QStringLiteral("devserver.json")));
    // findExecutable searches PATH for a bare name, and isExecutable covers a path given directly.
    // A missing program is only logged, so start() still succeeds.
    if (QStandardPaths::findExecutable(options_.espeakProgram).isEmpty() &&
        !QFileInfo(options_.espeakProgram).isExecutable())
        logError(QStringLiteral("Cannot find the speech synthesiser \"%1\": the pupil will answer with an "
                                "error instead of speech. Install it with: sudo apt install espeak-ng")
                     .arg(options_.espeakProgram));
    const auto material = ensureTlsMaterial(options_.dataDir, error);
    if (!material)
        return false;
    caCertificateFile_ = material->caCertificateFile;
    const auto ssl = serverSslConfiguration(*material, error);
    if (!ssl)
        return false;
    // updates_ is an optional; it stays empty when opening fails, and start() stops here.
    updates_ = UpdateFeed::open(options_.dataDir, options_.clientVersion, error);
    if (!updates_)
        return false;
    clock_ = std::make_unique<DevClock>();
    // The offset is applied before the registry is created, because seed() schedules its lessons
    // from the clock's time at construction.
    clock_->advance(options_.clockOffsetMs);
    tts_ = std::make_unique<Tts>(options_.espeakProgram);
    http_ = std::make_unique<QHttpServer>();
    // No routes are registered on QHttpServer itself, so each request that reaches it lands here
    // and is answered through the route table.
    http_->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        writeReply(std::move(responder), answer(request));
    });
    webSockets_ = std::make_unique<QWebSocketServer>(QStringLiteral("orvela-devserver"),
                                                     QWebSocketServer::NonSecureMode);
    // chat_ is created only after listening succeeds, so an upgrade that arrives before then gets
    // 503.
    gate_ = std::make_unique<ConnectionGate>(*http_, webSockets_.get(), [this](const RequestHead& head) {
        return chat_ ? chat_->vet(head) : UpgradeVerdict::refuse(503, {});
    });
    // This is set before listen() so that it applies from the first connection.
    gate_->maxConnections = options_.maxConnections;
    routes_ = std::make_unique<ServiceRoutes>();
    addSignInRoutes(*routes_, *this);
    addUserRoutes(*routes_, *this);
    addLessonRoutes(*routes_, *this);
    addDiagnosticsRoutes(*routes_, *this);
    addCrashReportRoutes(*routes_, *this);
    addUpdateRoutes(*routes_, *this);
    addPageRoutes(*routes_, *this);
    // The large bodies (uploads, crash reports) are refused on their head when their sender may
    // not send them, before a byte of them is read.
    routes_->guard(*gate_);
    // When options_.port is 0, the chosen port is known only after this call, and baseUrl() below
    // depends on it.
    if (!gate_->listen(QHostAddress::LocalHost, options_.port, ssl, error)) {
        error += portHint(options_.port, "--port");
        return false;
    }

    // baseUrl() is fixed here with the real port; the registry uses it in the avatar URLs it
    // returns.
    accounts_ = std::make_unique<AccountRegistry>(*clock_, baseUrl(), options_.seedPassword);
    if (!accounts_->keepSessionsIn(QDir(options_.dataDir).absoluteFilePath(QStringLiteral("sessions.json")),
                                   error))
        return false;
    chat_ = std::make_unique<ChatHub>(*accounts_, *clock_, *tts_, boardFolder(), options_.chat);
    crashIntake_ = std::make_unique<CrashIntake>(crashReportFolder(), options_.crashReports);
    // The names a client on this machine may give the service (it listens on 127.0.0.1).
    chat_->setAllowedOrigins({baseUrl(), QStringLiteral("https://127.0.0.1:%1").arg(port()),
                              QStringLiteral("https://[::1]:%1").arg(port())});
    chat_->attach(*webSockets_);

    // A new secret at every start: only who can read devserver.json may script the service.
    controlSecret_ = randomToken() + randomToken();
    control_ = std::make_unique<ControlApi>(*this, controlSecret_);
    control_->maxConnections = options_.maxControlConnections;
    // listen() returns the bound port, which is the free one picked when 0 is asked for, or 0 on
    // failure.
    controlPortNumber_ = control_->listen(options_.controlPort, error);
    if (controlPortNumber_ == 0) {
        error += portHint(options_.controlPort, "--control-port");
        return false;
    }
    // This comes last so that the files exist only once both ports are listening.
    if (!writeStateFiles(error))
        return false;

    logLine(QStringLiteral("Orvela local lesson service on %1 (HTTPS and WSS)").arg(baseUrl()));
    logLine(QStringLiteral("Control API on %1").arg(controlUrl()));
    logLine(QStringLiteral("CA certificate: %1").arg(caCertificateFile_));
    logLine(QStringLiteral("Update signing public key (Ed25519): %1 (%2)")
                .arg(updates_->publicKeyBase64(), updates_->publicKeyFile()));
    logLine(QStringLiteral("Client configuration: %1").arg(clientConfigFile()));
    return true;
}

bool DevServer::lockDataFolder(QString& error) {
    QDir dir(options_.dataDir);
    // mkpath also creates missing parent folders, but the owner-only permissions are set on the
    // data folder itself only.
    if (!dir.exists()) {
        // A new data folder will hold keys, tokens and children's boards: its owner's alone.
        if (!dir.mkpath(QStringLiteral(".")) ||
            !QFile::setPermissions(dir.absolutePath(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            error = QStringLiteral("cannot create the data folder %1").arg(dir.absolutePath());
            return false;
        }
    }
    lock_ = std::make_unique<QLockFile>(dir.absoluteFilePath(QStringLiteral("devserver.lock")));
    // Held as long as the service runs; a lock left by a process that is gone is taken over.
    lock_->setStaleLockTime(0);
    // A timeout of 0 tries once and returns at once instead of waiting for the holder.
    if (lock_->tryLock(0))
        return true;
    // LockFailedError means another process holds the lock. Any other error is a file problem,
    // reported without looking for a running service.
    if (lock_->error() != QLockFile::LockFailedError) {
        error = QStringLiteral("cannot lock the data folder %1 (is it writable?)").arg(dir.absolutePath());
        return false;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    lock_->getLockInfo(&pid, &host, &application);
    QFile stateFile(dir.absoluteFilePath(QStringLiteral("devserver.json")));
    json state;
    // Parsing without exceptions yields a discarded value on bad JSON. portOf then fails the
    // is_object test, so a state file that is missing, partial or not yet written gives "(not yet
    // known)".
    if (stateFile.open(QIODevice::ReadOnly))
        state = json::parse(stateFile.readAll().toStdString(), nullptr, false);
    const auto portOf = [&state](const char* key) {
        return state.is_object() && state.contains(key) && state[key].is_number_integer()
                   ? QString::number(state[key].get<int>())
                   : QStringLiteral("(not yet known)");
    };
    error = QStringLiteral(
                "another orvela-devserver (process %1) already runs with the data folder %2, on port %3 "
                "(HTTPS and WSS) and control port %4. It was left alone: use it, stop it first, or "
                "start this one with another --data folder.")
                .arg(pid)
                .arg(dir.absolutePath(), portOf("port"), portOf("controlPort"));
    // Dropping the QLockFile here means this failed run keeps no handle on the other run's lock.
    lock_.reset();
    return false;
}

// The text begins with ". " because it is appended to the error that listen() set. For port 8443
// and "--port" it reads ". Port 8443 is in use … choose another with --port (0 picks a free
// port)."
QString DevServer::portHint(quint16 port, const char* option) {
    return QStringLiteral(
               ". Port %1 is in use or not allowed (another orvela-devserver?): stop what uses it, or "
               "choose another with %2 (0 picks a free port).")
        .arg(port)
        .arg(QLatin1String(option));
}

bool DevServer::writeStateFiles(QString& error) {
    const auto write = [&error](const QString& path, const json& content) {
        // Both files are JSON indented by two spaces with a trailing newline. ordered_json keeps
        // the keys in the order written below.
        return writeOwnerOnly(path, QByteArray::fromStdString(content.dump(2)) + '\n', error);
    };
    const json state = {
        {"pid", QCoreApplication::applicationPid()},
        {"port", port()},
        {"controlPort", controlPort()},
        {"serviceBaseUrl", baseUrl().toStdString()},
        {"controlUrl", controlUrl().toStdString()},
        {"controlSecret", controlSecret_.toStdString()},
        {"crashReportDsn", crashReportDsn().toStdString()},
        {"caCertificateFile", caCertificateFile_.toStdString()},
        {"updatePublicKey", updates_->publicKeyBase64().toStdString()},
        {"updatePublicKeyFile", updates_->publicKeyFile().toStdString()},
    };
    // The state first: a script that sees the client configuration may read the state at once.
    return write(QDir(options_.dataDir).absoluteFilePath(QStringLiteral("devserver.json")), state) &&
           write(clientConfigFile(), json{{"serviceBaseUrl", baseUrl().toStdString()},
                                          {"crashReportDsn", crashReportDsn().toStdString()},
                                          {"extraCaCertificateFile", caCertificateFile_.toStdString()}});
}

// Only the path is logged; the query string is not part of url().path().
Reply DevServer::answer(const QHttpServerRequest& request) {
    const QString path = request.url().path();
    if (std::optional<Reply> reply = routes_->answer(request.method(), path, request))
        return std::move(*reply);
    logLine(QStringLiteral("No route for %1").arg(path));
    // An unmatched path gets a 404 JSON error with code NOT_FOUND and a Chinese-language message
    // for the client.
    return Reply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("请求的地址不存在"));
}

}  // namespace orvela::devserver
