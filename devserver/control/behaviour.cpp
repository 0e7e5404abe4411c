/*
 * Serves the lesson socket's switchable behaviour on "/behaviour": GET reports the chat service's
 * current options and POST changes some of them. The switch table pairs each JSON key with a
 * pointer to a bool member of ChatOptions, and both the parsing in change and the answer in
 * behaviourJson are driven by it, so a new switch needs only a new row. A POST edits a copy of the
 * options and stores it only when every key was known and valid.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"

namespace orvela::devserver::control {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

// One day in milliseconds, 86,400,000, is the upper bound for both timings; it fits an int, so the
// int casts below keep the value.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The switchable behaviour of the lesson socket, as JSON keys.
struct Switch {
    const char* key;
    bool ChatOptions::*member;
};
const Switch kSwitches[] = {
    {"connectionTokens", &ChatOptions::connectionTokens},
    {"greeting", &ChatOptions::greeting},
    {"audioStartEvent", &ChatOptions::audioStartEvent},
    {"responseCompletedEvent", &ChatOptions::responseCompletedEvent},
    {"unknownEvents", &ChatOptions::unknownEvents},
};

// Each body key is tried against the switches first, then the two timings, and an unknown key
// answers 400 at once. Because the edits go to a copy, a refused call leaves the service's options
// untouched, and keys absent from the body keep their current values.
Reply change(DevServer& server, ControlCall& call) {
    Fields& fields = call.fields;
    ChatOptions options = server.chat().options();
    for (const auto& [key, value] : call.body.items()) {
        const auto known = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                        [&](const Switch& s) { return key == s.key; });
        if (known != std::end(kSwitches)) {
            if (const auto on = fields.boolean(known->key))
                options.*(known->member) = *on;
        } else if (key == "pingIntervalMs") {
            if (const auto ms = fields.integer("pingIntervalMs", 1, kDayMs))
                options.pingIntervalMs = int(*ms);
        } else if (key == "pongTimeoutMs") {
            // Unlike the ping interval, whose lower bound is 1, a pong timeout may be zero.
            if (const auto ms = fields.integer("pongTimeoutMs", 0, kDayMs))
                options.pongTimeoutMs = int(*ms);
        } else {
            return Reply::error(400, QStringLiteral("UNKNOWN_BEHAVIOUR"),
                                QString::fromStdString("\"" + key + "\" is not a behaviour"));
        }
    }
    if (fields.problem())
        return *fields.problem();
    server.chat().setOptions(options);
    logLine(QStringLiteral("Lesson socket behaviour: %1")
                .arg(QString::fromStdString(behaviourJson(options).dump())));
    return ok(behaviourJson(options));
}
}  // namespace

json behaviourJson(const ChatOptions& options) {
    json body = json::object();
    for (const Switch& s : kSwitches) body[s.key] = options.*s.member;
    body["pingIntervalMs"] = options.pingIntervalMs;
    body["pongTimeoutMs"] = options.pongTimeoutMs;
    return body;
}

void addBehaviourRoutes(ControlRoutes& routes, DevServer& server) {
    const PathPattern path = PathPattern::exact(QStringLiteral("/behaviour"));
    routes
        .add(Method::Get, path,
             [&server](ControlCall&, const QStringList&) {
                 return ok(behaviourJson(server.chat().options()));
             })
        .add(Method::Post, path,
             [&server](ControlCall& call, const QStringList&) { return change(server, call); });
}

}  // namespace orvela::devserver::control
