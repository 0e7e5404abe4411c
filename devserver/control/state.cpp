/*
 * Answers GET "/state" with a snapshot of the service: its addresses and ports, the server time
 * and clock offset, the open connection count, the offered update version, the lesson socket
 * behaviour, and each account that is not deleted. ordered_json keeps the keys in the order
 * written, so the answer's layout stays the same from call to call.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"

namespace orvela::devserver::control {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

json subjectJson(std::optional<int> subject) {
    // An account without a subject shows "subject": null rather than leaving the key out.
    return subject ? json(*subject) : json(nullptr);
}

Reply state(DevServer& server) {
    json users = json::array();
    for (const Account& a : server.accounts().accounts()) {
        if (a.deleted)
            continue;
        json user = {{"id", a.id},
                     {"phone", a.phone.toStdString()},
                     {"name", a.name.toStdString()},
                     {"case", toString(a.lessonCase).toStdString()},
                     {"subject", subjectJson(a.subject)},
                     {"forbidden", a.forbidden},
                     {"connected", server.chat().connected(a.id)}};
        // The "schedule" key appears only for accounts that have a schedule, with its start and
        // end as ISO times.
        if (a.schedule)
            user["schedule"] = {{"scheduleId", a.schedule->scheduleId},
                                {"subject", a.schedule->subject},
                                {"lessonStartAt", isoTime(a.schedule->startAt).toStdString()},
                                {"lessonEndAt", isoTime(a.schedule->endAt).toStdString()}};
        users.push_back(user);
    }
    return ok({{"serviceBaseUrl", server.baseUrl().toStdString()},
               {"port", server.port()},
               {"controlPort", server.controlPort()},
               {"serverTime", isoTime(server.clock().now()).toStdString()},
               {"clockOffsetMs", server.clock().offsetMs()},
               {"connections", server.chat().sessionCount()},
               {"updateVersion", server.updates().version().toStdString()},
               {"behaviour", behaviourJson(server.chat().options())},
               {"users", users}});
}
}  // namespace

void addStateRoutes(ControlRoutes& routes, DevServer& server) {
    routes.add(Method::Get, PathPattern::exact(QStringLiteral("/state")),
               [&server](ControlCall&, const QStringList&) { return state(server); });
}

}  // namespace orvela::devserver::control
