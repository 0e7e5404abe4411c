#pragma once
// The control API's routes (devserver_control.h lists them), one file per resource: each
// function adds its resource's routes to the control port's table. A handler gets the call with
// its body already parsed, and reads each field through `Fields`, which turns the first wrong one
// into the answer.
//
// Thread contract: the handlers run on the service's thread.

#include "devserver/devserver_chat.h"
#include "devserver/devserver_routes.h"

#include <QStringList>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

class QHttpServerRequest;

namespace orvela::devserver {
struct Account;
class DevServer;
}  // namespace orvela::devserver

namespace orvela::devserver::control {

// The fields of a control call's body, each read with its type and range. The first field that
// is wrong becomes the answer (400 naming it), so no value of the wrong type reaches the service.
class Fields {
public:
    enum class Need { optional, required };

    explicit Fields(const nlohmann::json& body) : body_(body) {}

    [[nodiscard]] bool has(const char* key) const { return body_.contains(key); }

    std::optional<qint64> integer(const char* key, qint64 min, qint64 max, Need need = Need::required);
    std::optional<bool> boolean(const char* key, Need need = Need::required);
    // A text among `allowed` (any text when `allowed` is empty).
    std::optional<QString> text(const char* key, const QStringList& allowed = {}, Need need = Need::required);
    // A user by id or phone: none (and a problem) for a value of another type; a user that
    // does not exist is the caller's 404.
    std::optional<nlohmann::json> user(Need need = Need::required);
    // A subject name or code ("math", 1, …); `null` is a subject only where `nullable`.
    std::optional<std::optional<int>> subject(bool nullable, Need need = Need::required);

    [[nodiscard]] const std::optional<Reply>& problem() const { return problem_; }

private:
    const nlohmann::json* find(const char* key, Need need, const QString& expected);
    std::nullopt_t wrong(const char* key, const QString& expected);

    const nlohmann::json& body_;
    std::optional<Reply> problem_;
};

// One control call: the request, its query, and its body (a JSON object, empty for a GET).
struct ControlCall {
    ControlCall(const QHttpServerRequest& request, nlohmann::json body);
    ControlCall(const ControlCall&) = delete;
    ControlCall& operator=(const ControlCall&) = delete;

    const QHttpServerRequest& request;
    const QUrlQuery query;
    const nlohmann::json body;
    Fields fields{body};
};

using ControlRoutes = RouteTable<ControlCall>;

// An empty (or the given) JSON answer with 200.
[[nodiscard]] Reply ok(const nlohmann::ordered_json& body = nlohmann::ordered_json::object());
[[nodiscard]] Reply noSuchUser(const nlohmann::json& user);
// The user named in the body (`user` as read by the call's fields), or the answer that refuses it.
[[nodiscard]] std::variant<Account*, Reply> namedAccount(DevServer& server, ControlCall& call,
                                                         const std::optional<nlohmann::json>& user);
// What the lesson socket sends besides the answer, as "/behaviour" and "/state" show it.
[[nodiscard]] nlohmann::ordered_json behaviourJson(const ChatOptions& options);

inline constexpr qint64 kTenYearsSeconds = 10LL * 366 * 24 * 3600;

// GET /state.
void addStateRoutes(ControlRoutes& routes, DevServer& server);
// GET /code, POST /users/case, /users/subject, /users/forbid and /revoke.
void addUserRoutes(ControlRoutes& routes, DevServer& server);
// GET /board and /utterance: what the last lesson turn of a user left.
void addLessonRecordRoutes(ControlRoutes& routes, DevServer& server);
// GET /uploads and /crash-reports: what the service stored.
void addStoredRoutes(ControlRoutes& routes, DevServer& server);
// GET and POST /behaviour.
void addBehaviourRoutes(ControlRoutes& routes, DevServer& server);
// POST /clock.
void addClockRoutes(ControlRoutes& routes, DevServer& server);
// POST /faults/….
void addFaultRoutes(ControlRoutes& routes, DevServer& server);
// POST /updates/publish and /updates/withdraw.
void addUpdateOfferRoutes(ControlRoutes& routes, DevServer& server);

}  // namespace orvela::devserver::control
