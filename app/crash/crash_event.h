#pragma once
// The events the client sends, in the crash-reporting service's JSON form, and the envelope that
// carries one event to its intake. Pure functions; the client adds the scope (user, release,
// breadcrumbs) and scrubs the result before it is queued.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <deque>
#include <optional>

namespace orvela::crash {

using Json = nlohmann::ordered_json;

inline constexpr char kSdkName[] = "orvela.crash";
inline constexpr char kSdkVersion[] = "1.0.0";

struct Breadcrumb {
    QDateTime timestamp;
    QString category;
    QString message;
    Json data = Json::object();
};

struct User {
    QString id;
    QString name;
};

// What every event carries besides its own content.
struct Scope {
    QString release;
    QString environment;
    std::optional<User> user;
    std::deque<Breadcrumb> breadcrumbs;
};

// 32 lower-case hex digits (a random UUID without dashes).
[[nodiscard]] QString newEventId();
// 16 lower-case hex digits.
[[nodiscard]] QString newSpanId();
// RFC 3339 in UTC with milliseconds: "2024-05-01T09:30:00.000Z".
[[nodiscard]] std::string timestampText(const QDateTime& time);

// The members every event shares: id, time, level, platform, release, user, breadcrumbs, sdk.
[[nodiscard]] Json baseEvent(const Scope& scope, const QString& level, const QDateTime& now);

// An exception event: one exception value of `type` with `value`, caught (`handled`) or not.
[[nodiscard]] Json exceptionEvent(const Scope& scope, const QString& type, const QString& value,
                                  const QString& mechanism, bool handled, const QDateTime& now);

// A user-feedback event: `message` from `name`, with one named context.
[[nodiscard]] Json feedbackEvent(const Scope& scope, const QString& message, const QString& name,
                                 const QString& contextName, const QVariantMap& context,
                                 const QDateTime& now);

// A finished navigation trace to `location`.
[[nodiscard]] Json navigationTransaction(const Scope& scope, const QString& location, const QDateTime& start,
                                         const QDateTime& end);

// Plain JSON of a Qt value (maps, lists, texts, numbers, booleans; anything else as its text).
[[nodiscard]] Json toJson(const QVariant& value);

// One envelope holding `event` as an item of `itemType` ("event", "feedback", "transaction").
[[nodiscard]] QByteArray envelope(const Json& event, const QString& itemType, const QDateTime& sentAt);

// The event id in an envelope's header, or empty.
[[nodiscard]] QString envelopeEventId(const QByteArray& envelope);

}  // namespace orvela::crash
