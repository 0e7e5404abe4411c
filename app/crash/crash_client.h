#pragma once
// The crash-reporting client: the program's CrashReporter, sending events to the service named
// by the DSN in its envelope format. Events carry the current user, the release, the trail of
// breadcrumbs (route changes) and are scrubbed of credentials before they are queued; a share of
// navigations (`tracesSampleRate`) is sent as a trace. Delivery happens on a worker thread
// through a bounded queue on disk (see Transport), so nothing here waits for the network.
//
//   auto client = crash::CrashClient::create({.dsn = settings.crashReportDsn, .tls = tls,
//                                            .folder = dataDir + "/crash-reports"});
//   if (!client) { fail(client.error()); }   // "DSN is required."
//   client.value()->setUser("42", "小明");
//
// Thread contract: UI thread only (the worker is internal). The client outlives every user of
// it; destroying it stops the worker, and what was not sent yet is sent on the next launch.

#include "app/crash/crash_event.h"
#include "app/crash/crash_scrubber.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/result.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace orvela::crash {

class Transport;

class CrashClient final : public QObject, public shell::CrashReporter {
    Q_OBJECT
public:
    struct Options {
        QString dsn;
        // "orvela@<version>+<build number>"; empty: defaultRelease().
        QString release;
        QString environment;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Where the queue file lives.
        QString folder;
        double tracesSampleRate = 0.01;
        // A number in [0, 1) for trace sampling; empty: the system's random source.
        std::function<double()> random;
        int queueCapacity = 30;
        int maxBreadcrumbs = 100;
        // The first wait after a failed delivery; it doubles with each further failure.
        std::chrono::milliseconds retryBase{std::chrono::seconds(5)};
        // Catch fatal signals and uncaught exceptions (one client per process may), and send
        // the crash records earlier launches left in `folder`.
        bool catchCrashes = false;
    };

    // A running client, or the argument error for an absent or unreadable DSN ("DSN is required.").
    [[nodiscard]] static Result<std::unique_ptr<CrashClient>> create(Options options);
    ~CrashClient() override;
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;

    // "orvela@" + the version and build number the host names ("1.2.3+10203"), else this build's.
    [[nodiscard]] static QString defaultRelease();
    // The queue file inside `folder`.
    [[nodiscard]] static QString queueFile(const QString& folder);

    void setUser(const QString& id, const QString& name) override;
    void clearUser() override;
    void report(const Error& error) override;
    void captureFeedback(const QString& message, const QString& name, const QString& contextName,
                         const QVariantMap& context) override;
    // A "navigation" breadcrumb's message is the new location; it may start a sampled trace.
    void addBreadcrumb(const QString& category, const QString& message) override;

    // An exception event of `type` with `value`.
    void captureException(const QString& type, const QString& value, bool handled = true);
    // A message event.
    void captureMessage(const QString& message, const QString& level = QStringLiteral("info"));
    // Values never to send (the current token, say), asked for at each event.
    void addSecretSource(Scrubber::SecretSource source) { scrubber_.addSecretSource(std::move(source)); }

    // Reports queued and not yet accepted by the service (those of earlier launches once the
    // queue file has been read).
    [[nodiscard]] int pending() const;
    // The queue file has been read and every report was accepted (or dropped).
    [[nodiscard]] bool settled() const;
    [[nodiscard]] const Scope& scope() const { return scope_; }

signals:
    void pendingChanged(int count);

private:
    explicit CrashClient(Options options);
    // `doneFile`: deleted once the queue file holds the event (the crash record it came from).
    void send(Json event, const QString& itemType, const QString& doneFile = {});
    void sendCrashRecords();
    void updateCrashContext();
    void startWorker(const QUrl& envelopeUrl, const QByteArray& authHeader);

    Options options_;
    Scope scope_;
    Scrubber scrubber_;
    QString lastLocation_;
    QThread worker_;
    Transport* transport_ = nullptr;  // lives on worker_
    quint64 submitted_ = 0;
    bool catchingCrashes_ = false;
};

}  // namespace orvela::crash
