#pragma once
// The crash-report intake: reads Sentry envelopes as the real service does, keeps the ones it
// accepts in the data folder, lists the items it received, and can be told to refuse the next
// envelopes (429 with Retry-After, 500) so that clients' retry paths can be tested.
//
// An envelope is a header line (a JSON object), then items: an item header line (a JSON object
// with a text "type" and an optional byte "length"), the payload (exactly "length" bytes, else
// up to the next newline) and a newline. Events, feedback and transactions carry a JSON object.
//
// Thread contract: the thread of its DevServer.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace orvela::devserver {

struct EnvelopeItem {
    QString type;
    // The payload as JSON when it is JSON (always for events), else null.
    nlohmann::ordered_json payload;
    qsizetype length = 0;
};

struct Envelope {
    nlohmann::ordered_json header;
    std::vector<EnvelopeItem> items;
};

// The envelope in `body`, or none with `problem` saying what is wrong with it.
[[nodiscard]] std::optional<Envelope> parseEnvelope(const QByteArray& body, QString& problem);

// Refuses the next envelopes with one status.
struct CrashIntakeFault {
    int status = 0;
    int remaining = 0;
    int retryAfterSeconds = -1;  // below 0: no Retry-After header
};

// How much the intake keeps: the oldest envelopes go first past any limit.
struct CrashIntakeLimits {
    qint64 maxAgeDays = 30;
    qint64 maxBytes = 256LL * 1024 * 1024;
    int maxFiles = 2000;
};

class CrashIntake {
public:
    explicit CrashIntake(QString folder, CrashIntakeLimits limits = {});

    void setFault(const CrashIntakeFault& fault) { fault_ = fault; }
    // The fault to answer the next envelope with, counted as used; none when there is none.
    [[nodiscard]] std::optional<CrashIntakeFault> takeFault();

    // Keeps an accepted envelope (and drops what the limits no longer allow); the file name, or
    // empty with `error` set.
    QString keep(const QByteArray& body, QString& error);
    // Drops envelopes past the limits, oldest first.
    void prune();

    // {"files": [...], "events": [{"file", "receivedAt", "type", "event"}], "refused": [...]}.
    [[nodiscard]] nlohmann::ordered_json listing() const;

    [[nodiscard]] const QString& folder() const { return folder_; }

private:
    QString folder_;
    CrashIntakeLimits limits_;
    CrashIntakeFault fault_;
    std::vector<std::pair<int, QDateTime>> refused_;
    quint64 count_ = 0;
};

}  // namespace orvela::devserver
