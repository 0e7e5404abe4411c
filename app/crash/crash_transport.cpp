/*
 * Keeps a disk-backed queue of crash envelopes and posts them one at a time to the intake. start
 * loads the queue file and begins sending. enqueue appends, trims to capacity and saves, deleting
 * crash record files only once the queue holding their reports is on disk. finished chooses, by
 * HTTP status, between dropping the front envelope, waiting as the service asks, or backing off
 * exponentially, and the single-shot retry timer holds sendNext back until the wait ends.
 */
#include "app/crash/crash_transport.h"

#include "app/crash/crash_event.h"
#include "app/crash/crash_queue_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace orvela::crash {

namespace {

constexpr int kTransferTimeoutMs = 30000;
// A 429 without a usable Retry-After waits this long.
constexpr std::chrono::milliseconds kDefaultRateLimitDelay = std::chrono::minutes(1);
// Never wait longer than this on the intake's say-so.
constexpr std::chrono::milliseconds kMaxRateLimitDelay = std::chrono::hours(1);

}  // namespace

std::optional<std::chrono::milliseconds> retryDelay(const QByteArray& retryAfter,
                                                    const QByteArray& rateLimits, const QDateTime& now) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // "120" gives 120 s, capped at one hour. A value that is not a number is tried as an HTTP
    // date, and when neither fits the rate-limits header is consulted.
    const QByteArray after = retryAfter.trimmed();
    if (!after.isEmpty()) {
        bool ok = false;
        const qlonglong value = after.toLongLong(&ok);
        if (ok && value >= 0)
            return std::min<milliseconds>(seconds(value), kMaxRateLimitDelay);
        // An HTTP date: "Wed, 16 Dec 2026 00:00:30 GMT".
        QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(after).trimmed(),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        // The pattern matches the literal "GMT", so the parsed time is placed in UTC before it is
        // compared; a date already past clamps to 0.
        when.setTimeZone(QTimeZone::utc());
        if (when.isValid())
            return std::clamp<milliseconds>(milliseconds(now.msecsTo(when)), milliseconds(0),
                                            kMaxRateLimitDelay);
    }
    // "60:error;transaction:organization, …": the first limit's seconds.
    const QByteArray first = rateLimits.trimmed().split(',').value(0).split(':').value(0).trimmed();
    if (!first.isEmpty()) {
        bool ok = false;
        const qlonglong value = first.toLongLong(&ok);
        if (ok && value >= 0)
            return std::min<milliseconds>(seconds(value), kMaxRateLimitDelay);
    }
    return std::nullopt;
}

Transport::Transport(Options options) : options_(std::move(options)) {}

Transport::~Transport() {
    // A report on its way stays queued: it is sent again on the next launch.
    if (inFlight_) {
        // Disconnecting first keeps the finished lambda from running on a destroyed object when
        // abort emits finished.
        inFlight_->disconnect(this);
        inFlight_->abort();
    }
}

void Transport::start() {
    http_ = new QNetworkAccessManager(this);
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, &Transport::sendNext);
    // Loading comes before changed(), so the first pendingChanged reports the restored queue.
    // Until http_ exists, sendNext returns at once, so reports enqueued before start only wait in
    // the queue.
    load();
    changed();
    loaded_ = true;
    sendNext();
}

void Transport::load() {
    QFile file(options_.queueFile);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log(LogLevel::warning, QStringLiteral("Failed to read the crash report queue %1: %2")
                                   .arg(QDir::toNativeSeparators(options_.queueFile), file.errorString()));
        return;
    }
    QueueFile::Parsed parsed = QueueFile::parse(file.readAll());
    file.close();
    // The envelopes read before any damage are kept even when the rest of the file is not.
    queue_ = std::move(parsed.entries);
    if (!parsed.problem.isEmpty()) {
        const QString aside =
            QStringLiteral("%1.corrupt-%2")
                .arg(options_.queueFile,
                     QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
        // The damaged file is renamed aside with a UTC timestamp, or removed if that fails, and
        // save() then rewrites the queue from the surviving envelopes.
        const bool moved = QFile::rename(options_.queueFile, aside);
        log(LogLevel::warning,
            QStringLiteral("The crash report queue was damaged (%1): %2; kept %3 reports")
                .arg(parsed.problem, moved ? QStringLiteral("set aside as ") + QDir::toNativeSeparators(aside)
                                           : QStringLiteral("could not set it aside"))
                .arg(queue_.size()));
        if (!moved)
            QFile::remove(options_.queueFile);
        save();
    }
    while (int(queue_.size()) > options_.capacity) dropOldest();
}

bool Transport::save() {
    QDir().mkpath(QFileInfo(options_.queueFile).absolutePath());
    // QSaveFile writes to a temporary file and replaces the queue only on commit, so a failed
    // write leaves the previous file whole.
    QSaveFile file(options_.queueFile);
    if (!file.open(QIODevice::WriteOnly)) {
        log(LogLevel::warning,
            QStringLiteral("Failed to save the crash report queue: ") + file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QueueFile::serialize(queue_);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        log(LogLevel::warning,
            QStringLiteral("Failed to save the crash report queue: ") + file.errorString());
        return false;
    }
    return true;
}

void Transport::enqueue(const QByteArray& envelope, const QString& doneFile) {
    // The size is checked against the reader's limit, since an envelope that parse would reject
    // must not reach the file.
    if (envelope.size() > QueueFile::kMaxEnvelopeBytes) {
        log(LogLevel::warning, QStringLiteral("Dropped crash report %1: %2 bytes is too large")
                                   .arg(envelopeEventId(envelope))
                                   .arg(envelope.size()));
        ++taken_;
        // It would be just as large on every later launch.
        if (!doneFile.isEmpty())
            QFile::remove(doneFile);
        return;
    }
    const QString id = envelopeEventId(envelope);
    // The record file is remembered here and deleted only after a successful save, in
    // saveAndSettle.
    if (!doneFile.isEmpty())
        records_[id] = doneFile;
    // A record that an earlier launch queued and then crashed before deleting it comes back
    // with the same event id: queued once.
    const bool queued =
        !doneFile.isEmpty() && std::any_of(queue_.begin(), queue_.end(),
                                           [&](const QByteArray& e) { return envelopeEventId(e) == id; });
    if (!queued)
        queue_.push_back(envelope);
    // Counted in the queue before it counts as taken, so that no reader sees it in neither.
    queued_ = pending();
    ++taken_;
    while (int(queue_.size()) > options_.capacity) dropOldest();
    saveAndSettle();
    changed();
    sendNext();
}

void Transport::saveAndSettle() {
    // Unsaved, the records stay: the next launch reports them again rather than never.
    if (!save())
        return;
    // Once the queue is on disk, every record it was holding is safe to delete.
    for (const auto& [id, file] : records_) QFile::remove(file);
    records_.clear();
}

void Transport::forgetRecord(const QString& id) {
    const auto it = records_.find(id);
    if (it == records_.end())
        return;
    // Used when a report leaves the queue, by delivery, refusal or dropping, so its record file is
    // not read and reported again on the next launch.
    QFile::remove(it->second);
    records_.erase(it);
}

void Transport::changed() {
    queued_ = pending();
    emit pendingChanged(pending());
}

void Transport::dropOldest() {
    if (queue_.empty())
        return;
    const QString id = envelopeEventId(queue_.front());
    queue_.pop_front();
    forgetRecord(id);
    log(LogLevel::warning,
        QStringLiteral("Crash report queue is full: dropped the oldest report %1").arg(id));
}

void Transport::sendNext() {
    // At most one request runs at a time, and nothing is sent before start or while a retry wait
    // is pending.
    if (!http_ || inFlight_ || queue_.empty() || retryTimer_->isActive())
        return;
    QNetworkRequest request(options_.envelopeUrl);
    request.setSslConfiguration(options_.tls);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", options_.authHeader);
    // Redirects are followed except from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A copy of the front envelope is kept so that finished can find it even if the queue changes
    // during the request.
    inFlightEnvelope_ = queue_.front();
    inFlight_ = http_->post(request, inFlightEnvelope_);
    QNetworkReply* reply = inFlight_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void Transport::finished(QNetworkReply* reply) {
    // deleteLater rather than delete, because this runs inside the reply's own finished signal.
    reply->deleteLater();
    inFlight_ = nullptr;
    const QByteArray sent = std::exchange(inFlightEnvelope_, QByteArray());
    // The status is 0 when no HTTP response arrived, such as on a network error, the 30 s transfer
    // timeout or an abort.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString id = envelopeEventId(sent);
    // The queue may have dropped it meanwhile; remove it only if it is still there.
    const auto remove = [this, &sent] {
        const auto it = std::find(queue_.begin(), queue_.end(), sent);
        if (it != queue_.end())
            queue_.erase(it);
    };
    if (status >= 200 && status < 300) {
        failures_ = 0;
        remove();
        forgetRecord(id);
        saveAndSettle();
        changed();
        sendNext();
        return;
    }
    // The envelope stays at the front and failures_ is unchanged, so a rate limit does not
    // lengthen the later back-off.
    if (status == 429) {
        const auto delay =
            retryDelay(reply->rawHeader("Retry-After"), reply->rawHeader("X-Sentry-Rate-Limits"),
                       QDateTime::currentDateTimeUtc())
                .value_or(kDefaultRateLimitDelay);
        log(LogLevel::info, QStringLiteral("Crash report %1 deferred: the service asked to wait %2 s")
                                .arg(id)
                                .arg(delay.count() / 1000.0));
        waitBeforeRetry(delay);
        return;
    }
    if (status == 0 || status == 408 || status >= 500) {
        using std::chrono::milliseconds;
        // With a retryBase of 5 s the waits are 5, 10, 20 s and so on, up to retryMax; capping the
        // shift at 20 keeps the multiplication from overflowing.
        const auto factor = qint64(1) << std::min(failures_, 20);
        const milliseconds delay = std::min<milliseconds>(options_.retryBase * factor, options_.retryMax);
        ++failures_;
        log(LogLevel::info,
            QStringLiteral("Failed to send crash report %1: %2; retrying in %3 s")
                .arg(id, status == 0 ? reply->errorString() : QStringLiteral("HTTP %1").arg(status))
                .arg(delay.count() / 1000.0));
        waitBeforeRetry(delay);
        return;
    }
    // Any other status, such as 400 or 413, means the service will not take this envelope, so it
    // is dropped instead of retried forever.
    failures_ = 0;
    remove();
    forgetRecord(id);
    log(LogLevel::warning, QStringLiteral("Dropped crash report %1: the service refused it with HTTP %2: %3")
                               .arg(id)
                               .arg(status)
                               .arg(QString::fromUtf8(reply->readAll().left(300))));
    saveAndSettle();
    changed();
    sendNext();
}

void Transport::waitBeforeRetry(std::chrono::milliseconds delay) {
    // QTimer takes an int of milliseconds, so the delay is clamped to its range; when the timer
    // fires it calls sendNext.
    retryTimer_->start(int(std::min<qint64>(delay.count(), std::numeric_limits<int>::max())));
}

}  // namespace orvela::crash
