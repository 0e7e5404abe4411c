/*
 * Builds and sends crash and diagnostic events. create() parses the DSN, starts a Transport on its
 * own worker thread and, when crash catching is on, queues records left by earlier runs before
 * installing the crash handler. Capture methods build a JSON event from the shared scope (release,
 * environment, user, breadcrumbs), and send() scrubs it, wraps it in an envelope and hands the
 * bytes to the transport through a queued call, counting it in submitted_. Scope changes are
 * mirrored into the crash handler's context, and pending() combines submitted_ with the
 * transport's counters.
 */
#include "app/crash/crash_client.h"

#include "app/core/running_version.h"
#include "app/crash/crash_dsn.h"
#include "app/crash/crash_handler.h"
#include "app/crash/crash_record.h"
#include "app/crash/crash_transport.h"
#include "app/shell/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <cxxabi.h>
#include <sys/file.h>

#include <cstdlib>
#include <typeinfo>

namespace orvela::crash {

namespace {

// The name is built from kSdkName and kSdkVersion and goes into the auth header.
QString clientName() {
    return QStringLiteral("%1/%2").arg(QLatin1String(kSdkName), QLatin1String(kSdkVersion));
}

// The C++ type of an error ("orvela::NetworkFailure").
QString typeNameOf(const Failure& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    // The demangled string is allocated with malloc and freed below; on failure it is null with a
    // nonzero status, and the mangled name is used instead.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

}  // namespace

QString CrashClient::defaultRelease() {
    return QStringLiteral("orvela@") + core::runningVersion();
}

QString CrashClient::queueFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("crash-queue.dat"));
}

// Fails only when the DSN does not parse; a crash handler that cannot be installed is logged and
// the client is still returned.
Result<std::unique_ptr<CrashClient>> CrashClient::create(Options options) {
    using Out = Result<std::unique_ptr<CrashClient>>;
    Result<Dsn> dsn = Dsn::parse(options.dsn);
    if (!dsn)
        return Out::error(dsn.error());
    std::unique_ptr<CrashClient> client(new CrashClient(std::move(options)));
    client->startWorker(dsn.value().envelopeUrl, dsn.value().authHeader(clientName()));
    if (client->options_.catchCrashes) {
        // Runs before the handler is installed; sendCrashRecords renames any record that carries
        // this process's own id.
        client->sendCrashRecords();
        QString error;
        if (CrashHandler::install(client->options_.folder, error)) {
            client->catchingCrashes_ = true;
            // Pushes the scope into the handler at once, so a crash before any scope change still
            // carries release and environment.
            client->updateCrashContext();
        } else {
            appLogger().warning(QStringLiteral("Failed to install the crash handlers: ") + error);
        }
    }
    return Out::ok(std::move(client));
}

// An empty release falls back to "orvela@" plus the running version; with no random source set,
// the global generator gives values in [0, 1) for trace sampling.
CrashClient::CrashClient(Options options) : options_(std::move(options)) {
    if (options_.release.isEmpty())
        options_.release = defaultRelease();
    if (!options_.random)
        options_.random = [] {
            return QRandomGenerator::global()->generateDouble();
        };
    scope_.release = options_.release;
    scope_.environment = options_.environment;
}

void CrashClient::startWorker(const QUrl& envelopeUrl, const QByteArray& authHeader) {
    worker_.setObjectName(QStringLiteral("crash reports"));
    transport_ = new Transport({.envelopeUrl = envelopeUrl,
                                .authHeader = authHeader,
                                .tls = options_.tls,
                                .queueFile = queueFile(options_.folder),
                                .capacity = options_.queueCapacity,
                                .retryBase = options_.retryBase});
    // The transport lives on worker_; every call into it goes through invokeMethod so that it runs
    // on that thread.
    transport_->moveToThread(&worker_);
    // Queued across threads, so the count is computed on this thread when the signal arrives.
    connect(transport_, &Transport::pendingChanged, this, [this] { emit pendingChanged(pending()); });
    connect(transport_, &Transport::logged, this,
            [](int level, const QString& message) { appLogger().log(LogLevel(level), message); });
    worker_.start();
    QMetaObject::invokeMethod(transport_, [t = transport_] { t->start(); });
}

CrashClient::~CrashClient() {
    if (catchingCrashes_)
        CrashHandler::uninstall();
    if (transport_) {
        // Deleted on its own thread, which then ends.
        QMetaObject::invokeMethod(
            transport_, [t = transport_] { delete t; }, Qt::BlockingQueuedConnection);
        transport_ = nullptr;
    }
    worker_.quit();
    worker_.wait();
}

int CrashClient::pending() const {
    // Taken first: an envelope counted as taken is already in the queue's length.
    const quint64 taken = transport_->takenCount();
    // submitted_ counts envelopes handed over on this thread, and takenCount those the worker has
    // moved into its queue: 5 submitted, 3 taken and 2 still queued gives 2 + 2 = 4.
    return int(submitted_ - taken) + transport_->queuedCount();
}

bool CrashClient::settled() const {
    // Settled needs the transport to report loaded as well as nothing pending.
    return transport_->loaded() && pending() == 0;
}

void CrashClient::setUser(const QString& id, const QString& name) {
    scope_.user = User{id, name};
    updateCrashContext();
}

void CrashClient::clearUser() {
    scope_.user.reset();
    updateCrashContext();
}

void CrashClient::updateCrashContext() {
    if (!catchingCrashes_)
        return;
    // The scope as a crash record carries it, scrubbed like any event.
    Json event = baseEvent(scope_, QStringLiteral("fatal"), QDateTime::currentDateTimeUtc());
    Json context = Json::object();
    // Only these four keys of the base event go into the context.
    for (const char* key : {"release", "environment", "user", "breadcrumbs"}) {
        if (const auto it = event.find(key); it != event.end())
            context[key] = *it;
    }
    scrubber_.scrub(context);
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
    QByteArray bytes =
        QByteArray::fromStdString(context.dump(-1, ' ', false, Json::error_handler_t::replace));
    // Too long for the record: the oldest breadcrumbs go first.
    while (bytes.size() > CrashHandler::kMaxContextBytes && context.contains("breadcrumbs") &&
           !context["breadcrumbs"]["values"].empty()) {
        // Each pass drops the oldest crumb and measures again; if none are left, the context is
        // set even when still too long.
        context["breadcrumbs"]["values"].erase(0);
        bytes = QByteArray::fromStdString(context.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    CrashHandler::setContext(bytes);
}

void CrashClient::sendCrashRecords() {
    const QDir folder(options_.folder);
    // This run's own record is made under this name and would overwrite one of an earlier
    // process that had the same id.
    const QString ownName = QStringLiteral("crash-%1.record").arg(QCoreApplication::applicationPid());
    for (const QString& name : folder.entryList({QStringLiteral("crash-*.record")}, QDir::Files)) {
        QString path = folder.filePath(name);
        QFile file(path);
        // Records that cannot be opened are skipped and stay on disk.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A process that still runs holds its record locked.
        if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The file's modification time is used as the time of the crash event.
        const QDateTime time = QFileInfo(file).lastModified().toUTC();
        const QByteArray bytes = file.readAll();
        const std::optional<CrashRecord> record = CrashRecord::parse(bytes);
        file.close();
        // A record that does not parse is deleted without sending anything.
        if (!record) {
            // Empty: that run ended cleanly or was killed before it could write.
            QFile::remove(path);
            continue;
        }
        if (name == ownName) {
            // Renamed to crash-<pid>-<ms since epoch>.record; if the rename fails, the old path is
            // kept.
            const QString renamed = folder.filePath(QStringLiteral("crash-%1-%2.record")
                                                        .arg(QCoreApplication::applicationPid())
                                                        .arg(time.toMSecsSinceEpoch()));
            if (QFile::rename(path, renamed))
                path = renamed;
        }
        appLogger().info(QStringLiteral("Sending the crash report of an earlier run (%1)").arg(name));
        // The record goes only once the queue file holds its report: a run that crashes again
        // before that (a crash loop) leaves it for the next one.
        Json event = crashEvent(*record, time);
        // Made from the record alone, so that a record sent twice is one event.
        event["event_id"] = QUuid::createUuidV5(QUuid(), bytes).toString(QUuid::Id128).toStdString();
        // The record's path is handed to the transport with the envelope.
        send(std::move(event), QStringLiteral("event"), path);
    }
}

void CrashClient::report(const Error& error) {
    // A null error reports nothing.
    if (!error)
        return;
    captureException(typeNameOf(*error), error->toString(), /*handled=*/true);
}

void CrashClient::captureException(const QString& type, const QString& value, bool handled) {
    send(exceptionEvent(scope_, type, value, QStringLiteral("generic"), handled,
                        QDateTime::currentDateTimeUtc()),
         QStringLiteral("event"));
}

void CrashClient::captureMessage(const QString& message, const QString& level) {
    Json event = baseEvent(scope_, level, QDateTime::currentDateTimeUtc());
    event["message"] = {{"formatted", message.toStdString()}};
    send(std::move(event), QStringLiteral("event"));
}

void CrashClient::captureFeedback(const QString& message, const QString& name, const QString& contextName,
                                  const QVariantMap& context) {
    send(feedbackEvent(scope_, message, name, contextName, context, QDateTime::currentDateTimeUtc()),
         QStringLiteral("feedback"));
}

void CrashClient::addBreadcrumb(const QString& category, const QString& message) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Breadcrumb crumb{.timestamp = now, .category = category, .message = message};
    // Navigation crumbs record where from and where to, and advance lastLocation_.
    const bool navigation = category == QLatin1String("navigation");
    if (navigation) {
        crumb.data = {{"from", lastLocation_.toStdString()}, {"to", message.toStdString()}};
        lastLocation_ = message;
    }
    // Breadcrumbs go out with later events: scrubbed now, since the scope is kept in memory.
    crumb.message = scrubber_.scrubText(crumb.message);
    Json data = crumb.data;
    scrubber_.scrub(data);
    crumb.data = std::move(data);
    scope_.breadcrumbs.push_back(std::move(crumb));
    while (int(scope_.breadcrumbs.size()) > options_.maxBreadcrumbs) scope_.breadcrumbs.pop_front();
    // Every new crumb updates the crash context too.
    updateCrashContext();

    // Sampled: with a rate of 0.25, a draw of 0.1 sends a trace and a draw of 0.3 does not.
    if (navigation && options_.random() < options_.tracesSampleRate) {
        // The trace ends when the new page has been built and the loop is free again.
        QTimer::singleShot(0, this, [this, location = message, now] {
            // now is when the crumb was added, so the transaction spans from the navigation to
            // when this zero-delay timer runs.
            send(navigationTransaction(scope_, location, now, QDateTime::currentDateTimeUtc()),
                 QStringLiteral("transaction"));
        });
    }
}

void CrashClient::send(Json event, const QString& itemType, const QString& doneFile) {
    scrubber_.scrub(event);
    const QByteArray bytes = envelope(event, itemType, QDateTime::currentDateTimeUtc());
    // Counted before the transport has taken it, which the subtraction in pending() relies on.
    ++submitted_;
    QMetaObject::invokeMethod(transport_, [t = transport_, bytes, doneFile] { t->enqueue(bytes, doneFile); });
}

}  // namespace orvela::crash
