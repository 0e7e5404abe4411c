/*
 * Builds the JSON events the client sends, and the newline-separated envelope that carries one of
 * them. baseEvent writes the members every event shares from a Scope. exceptionEvent,
 * feedbackEvent and navigationTransaction start from baseEvent and add their own members. envelope
 * serializes any of these behind a header line and an item line, and envelopeEventId reads the id
 * back from an envelope's first line. Json is an ordered JSON type, so members come out in the
 * order they were inserted.
 */
#include "app/crash/crash_event.h"

#include <QSysInfo>
#include <QUuid>

namespace orvela::crash {

namespace {

// Qt text as the UTF-8 std::string the JSON library stores.
std::string text(const QString& s) {
    return s.toStdString();
}

// Id128 gives the UUID as 32 hex digits, with no braces or dashes.
QString hex(const QUuid& uuid) {
    return uuid.toString(QUuid::Id128);
}

}  // namespace

QString newEventId() {
    return hex(QUuid::createUuid());
}

QString newSpanId() {
    // The first 16 of a fresh UUID's 32 hex digits.
    return hex(QUuid::createUuid()).left(16);
}

std::string timestampText(const QDateTime& time) {
    // Converted to UTC first, so the literal trailing Z holds whatever zone the time carries.
    return text(time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
}

Json baseEvent(const Scope& scope, const QString& level, const QDateTime& now) {
    Json event = Json::object();
    event["event_id"] = text(newEventId());
    event["timestamp"] = timestampText(now);
    event["platform"] = "native";
    event["level"] = text(level);
    event["logger"] = "orvela";
    // Release and environment are left out when empty, instead of being sent as empty strings.
    if (!scope.release.isEmpty())
        event["release"] = text(scope.release);
    if (!scope.environment.isEmpty())
        event["environment"] = text(scope.environment);
    if (scope.user) {
        // The service fills in the address it sees the report come from.
        event["user"] = {
            {"id", text(scope.user->id)}, {"username", text(scope.user->name)}, {"ip_address", "{{auto}}"}};
    }
    if (!scope.breadcrumbs.empty()) {
        Json values = Json::array();
        for (const Breadcrumb& b : scope.breadcrumbs) {
            // Only the "navigation" category gets the type of that name; every other category is
            // sent as "default".
            Json crumb = {{"timestamp", timestampText(b.timestamp)},
                          {"type", b.category == QLatin1String("navigation") ? "navigation" : "default"},
                          {"category", text(b.category)},
                          {"message", text(b.message)}};
            // data is sent only when it has members.
            if (!b.data.empty())
                crumb["data"] = b.data;
            values.push_back(std::move(crumb));
        }
        event["breadcrumbs"] = {{"values", std::move(values)}};
    }
    // contexts is assigned whole here, so any context a caller adds (feedback, trace) has to be
    // set after baseEvent returns.
    event["contexts"] = {{"os",
                          {{"name", text(QSysInfo::productType())},
                           {"version", text(QSysInfo::productVersion())},
                           {"kernel_version", text(QSysInfo::kernelVersion())}}},
                         {"device", {{"arch", text(QSysInfo::currentCpuArchitecture())}}}};
    event["sdk"] = {{"name", kSdkName}, {"version", kSdkVersion}};
    return event;
}

Json exceptionEvent(const Scope& scope, const QString& type, const QString& value, const QString& mechanism,
                    bool handled, const QDateTime& now) {
    // A handled exception gets the level "error" and an unhandled one "fatal"; handled is also
    // repeated inside the exception's mechanism.
    Json event = baseEvent(scope, handled ? QStringLiteral("error") : QStringLiteral("fatal"), now);
    event["exception"] = {
        {"values", Json::array({{{"type", text(type)},
                                 {"value", text(value)},
                                 {"mechanism", {{"type", text(mechanism)}, {"handled", handled}}}}})}};
    return event;
}

Json feedbackEvent(const Scope& scope, const QString& message, const QString& name,
                   const QString& contextName, const QVariantMap& context, const QDateTime& now) {
    Json event = baseEvent(scope, QStringLiteral("info"), now);
    event["type"] = "feedback";
    // A reference into the event, so feedback is added next to os and device instead of replacing
    // them.
    Json& contexts = event["contexts"];
    contexts["feedback"] = {{"message", text(message)}, {"name", text(name)}};
    // No context is added under an empty name. A name such as "os" or "feedback" overwrites that
    // context with the converted map.
    if (!contextName.isEmpty())
        contexts[text(contextName)] = toJson(context);
    return event;
}

Json navigationTransaction(const Scope& scope, const QString& location, const QDateTime& start,
                           const QDateTime& end) {
    // The event timestamp is the end of the navigation; start_timestamp carries its start.
    Json event = baseEvent(scope, QStringLiteral("info"), end);
    event["type"] = "transaction";
    event["transaction"] = text(location);
    event["transaction_info"] = {{"source", "url"}};
    event["start_timestamp"] = timestampText(start);
    // Each transaction gets a fresh trace id and span id, so no two navigations share a trace.
    event["contexts"]["trace"] = {{"trace_id", text(newEventId())},
                                  {"span_id", text(newSpanId())},
                                  {"op", "navigation"},
                                  {"status", "ok"}};
    event["spans"] = Json::array();
    return event;
}

Json toJson(const QVariant& value) {
    // Dispatches on the type id. A QStringList goes through toList like a QVariantList, and any
    // other type is sent as its toString() text.
    switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return nullptr;
        case QMetaType::Bool:
            return value.toBool();
        // Signed and unsigned integers are widened to 64 bits separately, so a large unsigned
        // value does not turn negative.
        case QMetaType::Int:
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toULongLong();
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QVariantMap: {
            Json object = Json::object();
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) object[text(it.key())] = toJson(it.value());
            return object;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            Json array = Json::array();
            for (const QVariant& element : value.toList()) array.push_back(toJson(element));
            return array;
        }
        default:
            return text(value.toString());
    }
}

QByteArray envelope(const Json& event, const QString& itemType, const QDateTime& sentAt) {
    // Compact output with non-ASCII kept as it is. Invalid UTF-8 is replaced instead of throwing,
    // so a badly encoded string cannot stop the envelope from being built.
    const std::string payload = event.dump(-1, ' ', false, Json::error_handler_t::replace);
    Json header = Json::object();
    // The header carries event_id only when the event has one.
    if (const auto id = event.find("event_id"); id != event.end())
        header["event_id"] = *id;
    header["sent_at"] = timestampText(sentAt);
    header["sdk"] = {{"name", kSdkName}, {"version", kSdkVersion}};
    // length is the payload's byte count, so a reader can find the end of the item without
    // scanning for a newline.
    const Json item = {
        {"type", text(itemType)}, {"length", payload.size()}, {"content_type", "application/json"}};
    QByteArray bytes;
    // Three lines in order: envelope header, item header, payload.
    bytes += QByteArray::fromStdString(header.dump()) + '\n';
    bytes += QByteArray::fromStdString(item.dump()) + '\n';
    bytes += QByteArray::fromStdString(payload) + '\n';
    return bytes;
}

QString envelopeEventId(const QByteArray& bytes) {
    // Only the first line is the envelope header; with no newline, the whole buffer is parsed.
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray line = end < 0 ? bytes : bytes.left(end);
    // Parsing without exceptions yields a discarded value on bad input, which is not an object, so
    // a damaged envelope gives an empty id.
    const Json header = Json::parse(line.constBegin(), line.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!header.is_object())
        return {};
    const auto id = header.find("event_id");
    // A missing or non-string event_id also gives an empty id.
    return id != header.end() && id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString();
}

}  // namespace orvela::crash
