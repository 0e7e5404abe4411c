#pragma once
// Delivers envelopes to the intake from a worker thread, through a bounded queue kept on disk so
// that reports survive a restart and go out on the next launch when the service was down.
//
// The queue file is rewritten atomically after every change. A full queue drops its oldest
// report; a damaged queue file is set aside (renamed ".corrupt-<time>") and the envelopes read
// before the damage are kept. The intake's answers: 2xx sent; 429 waits for Retry-After (or
// X-Sentry-Rate-Limits, else a minute); 5xx, 408 and network failures back off exponentially;
// any other refusal drops the report, which would be refused again.
//
// Thread contract: lives on its worker thread; `start`, `enqueue` and `retryNow` are called
// there through queued invocations. Log lines leave through `logged`, to be written by the UI
// thread.

#include "app/shell/logger.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace orvela::crash {

class Transport final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl envelopeUrl;
        QByteArray authHeader;
        QSslConfiguration tls;
        QString queueFile;
        int capacity = 30;
        std::chrono::milliseconds retryBase{std::chrono::seconds(5)};
        std::chrono::milliseconds retryMax{std::chrono::minutes(10)};
    };

    explicit Transport(Options options);
    ~Transport() override;

    // Reads the queue file and starts sending what it holds.
    void start();
    // Queues one envelope (saved before it is sent) and sends when the intake is free. Once the
    // queue file holds it, `doneFile` (the crash record it was made from, if any) is deleted: a
    // record outlives every moment in which its report exists nowhere else on disk.
    void enqueue(const QByteArray& envelope, const QString& doneFile = {});

    [[nodiscard]] int pending() const { return int(queue_.size()); }
    // Readable from any thread: the queue's length, and how many envelopes enqueue() has taken.
    [[nodiscard]] int queuedCount() const { return queued_.load(); }
    [[nodiscard]] quint64 takenCount() const { return taken_.load(); }
    // Readable from any thread: whether start() has read the queue file.
    [[nodiscard]] bool loaded() const { return loaded_.load(); }

signals:
    void pendingChanged(int count);
    void logged(int level, const QString& message);  // a LogLevel

private:
    void load();
    bool save();
    // Saves the queue and, once it is saved, deletes the crash records whose reports it holds.
    void saveAndSettle();
    // The report with this event id left the queue (sent, refused or dropped): its record goes.
    void forgetRecord(const QString& id);
    void sendNext();
    void finished(QNetworkReply* reply);
    void waitBeforeRetry(std::chrono::milliseconds delay);
    void dropOldest();
    void changed();
    void log(LogLevel level, const QString& message) { emit logged(int(level), message); }

    Options options_;
    std::deque<QByteArray> queue_;
    // Event id → the crash record it was made from, until the queue file holds the report.
    std::map<QString, QString> records_;
    QNetworkAccessManager* http_ = nullptr;
    QNetworkReply* inFlight_ = nullptr;
    QByteArray inFlightEnvelope_;
    QTimer* retryTimer_ = nullptr;
    int failures_ = 0;
    std::atomic<int> queued_{0};
    std::atomic<quint64> taken_{0};
    std::atomic<bool> loaded_{false};
};

// How long a refusal asks the client to wait: Retry-After (seconds or an HTTP date, relative to
// `now`), else the first limit of X-Sentry-Rate-Limits; none when neither is usable.
[[nodiscard]] std::optional<std::chrono::milliseconds> retryDelay(const QByteArray& retryAfter,
                                                                  const QByteArray& rateLimits,
                                                                  const QDateTime& now);

}  // namespace orvela::crash
