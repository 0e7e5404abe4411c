#pragma once
// orvela-devserver: the local lesson service, a real server for the client and its tests.
//
// One TLS port carries HTTPS and the lesson WebSocket (the client derives "wss://host:port"
// from its base URL); a plain HTTP control API listens on 127.0.0.1 only. On start it makes
// (or reuses) its CA, server certificate and update-signing key in the data folder, listens,
// and writes two files there:
//   client-config.json  {"serviceBaseUrl", "crashReportDsn", "extraCaCertificateFile"}: the
//                       client's `--config` file;
//   devserver.lock      held while this run lasts: a second start on the folder stops at once and
//                       leaves the running one (and its files) alone;
//   devserver.json      ports, addresses, the CA, the update public key and the control API's
//                       secret ("controlSecret", new at every start), for scripts and tests;
//                       readable by its owner only, like every file that holds a secret.
//
// From the command line:   orvela-devserver --data DIR [--port 8443] [--control-port 8444]
// (port 0 picks a free port; --help lists everything, including the seeded accounts).
//
// In-process (tests of other subsystems), on free ports:
//   orvela::devserver::DevServerOptions options;
//   options.dataDir = tempDir.path();
//   options.port = 0;
//   options.controlPort = 0;
//   orvela::devserver::DevServer server(options);
//   QString error;
//   ASSERT_TRUE(server.start(error)) << error.toStdString();
//   // server.baseUrl(), server.caCertificateFile(), server.accounts(), server.chat() …
//
// Seeded accounts (password `seedPassword`): 13800000001 trial, 13800000002 trial over,
// 13800000003 bound with a math lesson one minute after start for twenty minutes,
// 13800000004 insufficient balance, 13800000005 no schedule, 13800000006 and 13800000007 an
// English and a Chinese lesson like the math one (English lessons take no board pictures).
//
// Like a real service it lets the lesson socket in only while the user's lesson (or trial) is
// open, signs a user out everywhere else when they sign in (3000 on a live socket), and sends
// what a real service sends besides the answer (see `ChatOptions`). The update feeds offer the
// client's own version until a newer one is published (control API "/updates/publish").
//
// Its HTTPS routes live in devserver/routes/, one file per resource, in one route table
// (devserver_routes.h) that also sets each path's body limit and sender check; the lesson socket
// in devserver_chat_hub.h (which sessions are open) and devserver_chat_session.h (one
// conversation); the control API in devserver_control.h and devserver/control/.
//
// Thread contract: create, use and destroy on one thread with a running event loop.

#include "devserver/devserver_accounts.h"
#include "devserver/devserver_appcast.h"
#include "devserver/devserver_chat_hub.h"
#include "devserver/devserver_crash.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerRequest;
class QLockFile;
class QWebSocketServer;

namespace orvela::devserver {

class ConnectionGate;
class ControlApi;
class Tts;
struct Reply;
template <class Call>
class RouteTable;

// The client's version this build was made with.
[[nodiscard]] QString builtClientVersion();

struct DevServerOptions {
    QString dataDir;
    quint16 port = 8443;
    quint16 controlPort = 8444;
    QString seedPassword = QStringLiteral("orvela123");
    // The crash-report DSN's public key and project ("https://KEY@localhost:PORT/PROJECT").
    QString crashReportKey = QStringLiteral("orvela");
    QString crashReportProject = QStringLiteral("1");
    // The version the update feeds offer at first; "/updates/publish" offers one step newer.
    QString clientVersion = builtClientVersion();
    QString espeakProgram = QStringLiteral("espeak-ng");
    // Connections open at once on the TLS port and on the control port; more are closed at once.
    int maxConnections = 64;
    int maxControlConnections = 16;
    CrashIntakeLimits crashReports;
    // The service clock starts this far from the system clock (a restart "later", for tests).
    qint64 clockOffsetMs = 0;
    ChatOptions chat;
};

class DevServer final : public QObject {
    Q_OBJECT
public:
    explicit DevServer(DevServerOptions options, QObject* parent = nullptr);
    ~DevServer() override;

    // Prepares the data folder and listens; false with `error` set otherwise.
    bool start(QString& error);

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] quint16 controlPort() const;
    [[nodiscard]] QString baseUrl() const;     // "https://localhost:PORT"
    [[nodiscard]] QString controlUrl() const;  // "http://127.0.0.1:PORT"
    // The "authorization" header value every control API call carries: "Bearer <controlSecret>".
    [[nodiscard]] QByteArray controlAuthorization() const;
    [[nodiscard]] QString crashReportDsn() const;
    [[nodiscard]] QString caCertificateFile() const;
    [[nodiscard]] QString clientConfigFile() const;
    [[nodiscard]] QString storageFolder() const;
    [[nodiscard]] QString crashReportFolder() const;
    [[nodiscard]] QString boardFolder() const;
    [[nodiscard]] const DevServerOptions& options() const { return options_; }

    [[nodiscard]] DevClock& clock() { return *clock_; }
    [[nodiscard]] AccountRegistry& accounts() { return *accounts_; }
    [[nodiscard]] ChatHub& chat() { return *chat_; }
    [[nodiscard]] const UpdateFeed& updates() const { return *updates_; }
    void setDownloadFault(DownloadFault fault) { updates_->setDownloadFault(fault); }
    void setFeedFault(FeedFault fault) { updates_->setFeedFault(fault); }
    // Offers `version` in the update feeds; false with `error` set when it cannot.
    bool publishUpdate(const QString& version, QString& error) { return updates_->publish(version, error); }
    [[nodiscard]] Tts& tts() { return *tts_; }
    [[nodiscard]] CrashIntake& crashIntake() { return *crashIntake_; }

    // The service's HTTP answer to one request (the routes of the TLS port).
    [[nodiscard]] Reply answer(const QHttpServerRequest& request);

private:
    bool writeStateFiles(QString& error);
    // Takes the data folder for this run; false (naming the running one) when another run has it.
    bool lockDataFolder(QString& error);
    [[nodiscard]] static QString portHint(quint16 port, const char* option);

    DevServerOptions options_;
    std::unique_ptr<DevClock> clock_;
    std::unique_ptr<AccountRegistry> accounts_;
    std::unique_ptr<Tts> tts_;
    std::unique_ptr<ChatHub> chat_;
    std::unique_ptr<CrashIntake> crashIntake_;
    std::optional<UpdateFeed> updates_;
    std::unique_ptr<QHttpServer> http_;
    std::unique_ptr<QWebSocketServer> webSockets_;
    // Before the gate, which asks it for each request's limits.
    std::unique_ptr<RouteTable<const QHttpServerRequest>> routes_;
    std::unique_ptr<ConnectionGate> gate_;
    std::unique_ptr<ControlApi> control_;
    std::unique_ptr<QLockFile> lock_;
    QString caCertificateFile_;
    quint16 controlPortNumber_ = 0;
    QString controlSecret_;
};

}  // namespace orvela::devserver
