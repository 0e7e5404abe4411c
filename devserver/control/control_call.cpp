/*
 * Reads typed fields out of a control call's body and builds the common answers. Each Fields
 * reader goes through find, which stops once a problem exists, and through wrong, which records
 * only the first problem, so a handler may read every field and then check problem() once.
 * namedAccount relies on that order, because it returns the stored problem before it looks a user
 * up.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"

#include <QHttpServerRequest>

namespace orvela::devserver::control {

namespace {
using json = nlohmann::ordered_json;
}  // namespace

std::optional<qint64> Fields::integer(const char* key, qint64 min, qint64 max, Need need) {
    const auto* value = find(key, need, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
    if (!value)
        return std::nullopt;
    // Unsigned values above the signed range and fractions are refused alike.
    if (!value->is_number_integer() ||
        (value->is_number_unsigned() && value->get<quint64>() > quint64(max)) || value->get<qint64>() < min ||
        value->get<qint64>() > max)
        return wrong(key, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
    return value->get<qint64>();
}

std::optional<bool> Fields::boolean(const char* key, Need need) {
    const auto* value = find(key, need, QStringLiteral("true or false"));
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        return wrong(key, QStringLiteral("true or false"));
    return value->get<bool>();
}

std::optional<QString> Fields::text(const char* key, const QStringList& allowed, Need need) {
    // With allowed {"current", "next"} the expected text reads "current|next", so the error
    // message lists the choices.
    const QString expected = allowed.isEmpty() ? QStringLiteral("a text") : allowed.join(u'|');
    const auto* value = find(key, need, expected);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        return wrong(key, expected);
    const QString text = QString::fromStdString(value->get<std::string>());
    if (!allowed.isEmpty() && !allowed.contains(text))
        return wrong(key, expected);
    return text;
}

std::optional<nlohmann::json> Fields::user(Need need) {
    const QString expected = QStringLiteral("a user id or phone number");
    const auto* value = find("user", need, expected);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer() && !value->is_string())
        return wrong("user", expected);
    return *value;
}

// There are three outcomes: an empty outer optional when the key is absent or refused, an empty
// inner optional for an explicit null where nullable, and otherwise the subject code. Without
// nullable, null goes to subjectFromJson like any other value.
std::optional<std::optional<int>> Fields::subject(bool nullable, Need need) {
    const QString expected =
        QStringLiteral("math|english|chinese|1|2|3") + (nullable ? QStringLiteral("|null") : QString());
    const auto* value = find("subject", need, expected);
    if (!value)
        return std::nullopt;
    if (value->is_null() && nullable)
        return std::optional<int>();
    const auto subject = subjectFromJson(*value);
    if (!subject)
        return wrong("subject", expected);
    return subject;
}

const nlohmann::json* Fields::find(const char* key, Need need, const QString& expected) {
    // Once a problem is recorded, every later read yields nothing, so the answer names the first
    // wrong field.
    if (problem_)
        return nullptr;
    const auto it = body_.find(key);
    if (it != body_.end())
        return &*it;
    if (need == Need::required)
        wrong(key, expected);
    return nullptr;
}

std::nullopt_t Fields::wrong(const char* key, const QString& expected) {
    if (!problem_)
        problem_ = Reply::error(400, QStringLiteral("INVALID_FIELD"),
                                QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), expected));
    return std::nullopt;
}

// fields holds a reference to body, which is declared before it and so is built first; the deleted
// copy keeps that reference on this call's own body.
ControlCall::ControlCall(const QHttpServerRequest& request, nlohmann::json body)
    : request(request), query(request.url()), body(std::move(body)) {}

Reply ok(const json& body) {
    return Reply::json(body);
}

Reply noSuchUser(const nlohmann::json& user) {
    return Reply::error(404, QStringLiteral("NO_SUCH_USER"),
                        QStringLiteral("no user %1").arg(QString::fromStdString(user.dump())));
}

// The caller must have read user through call.fields. A problem from any field is returned first,
// and *user is dereferenced only when there is none, so user must then hold a value, as a required
// read ensures.
std::variant<Account*, Reply> namedAccount(DevServer& server, ControlCall& call,
                                           const std::optional<nlohmann::json>& user) {
    if (call.fields.problem())
        return *call.fields.problem();
    Account* found = server.accounts().find(*user);
    if (!found)
        return noSuchUser(*user);
    return found;
}

}  // namespace orvela::devserver::control
