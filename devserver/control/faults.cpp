/*
 * Lets a tester inject faults through POST "/faults/…" routes: closing or refusing lesson socket
 * connections, stalling a handshake, failing speech synthesis, altering update downloads or feeds,
 * and refusing crash reports. Each handler reads its fields and returns the first field problem.
 * Otherwise it sets the fault on the matching part of the service and answers an empty 200. The
 * routes are built from one table of paths and plain handler functions.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_tts.h"

namespace orvela::devserver::control {

namespace {
using Method = QHttpServerRequest::Method;
using Need = Fields::Need;

const int kFaultCloseCodes[] = {1006, 1011, 1012, 3000, 3003, 4001, 4002, 4003};

Reply closeConnection(DevServer& server, ControlCall& call) {
    Fields& fields = call.fields;
    const auto code = fields.integer("code", 1000, 4999);
    const auto when =
        fields.text("when", {QStringLiteral("current"), QStringLiteral("next")}, Need::optional);
    const auto user = fields.user(Need::optional);
    if (fields.problem())
        return *fields.problem();
    // The field read checks only the range 1000–4999; membership in the table is checked
    // afterwards, so 1000 passes the read and is then refused as UNSUPPORTED_CLOSE_CODE.
    if (std::find(std::begin(kFaultCloseCodes), std::end(kFaultCloseCodes), *code) ==
        std::end(kFaultCloseCodes))
        return Reply::error(400, QStringLiteral("UNSUPPORTED_CLOSE_CODE"),
                            QStringLiteral("\"code\" must be 1006|1011|1012|3000|3003|4001|4002|4003"));
    // "next" ignores any "user". With "current" or no "when", closeCurrent gets the named user's
    // id, or no id when no user is given.
    if (when == QLatin1String("next")) {
        server.chat().closeNext(int(*code));
        return ok();
    }
    std::optional<qint64> userId;
    if (user) {
        // A user that does not exist answers 404 NO_SUCH_USER, and nothing is closed.
        auto named = namedAccount(server, call, user);
        if (auto* refused = std::get_if<Reply>(&named))
            return *refused;
        userId = std::get<Account*>(named)->id;
    }
    server.chat().closeCurrent(int(*code), userId);
    return ok();
}

Reply refuseHandshakes(DevServer& server, ControlCall& call) {
    const auto count = call.fields.integer("count", 0, 1000000);
    if (call.fields.problem())
        return *call.fields.problem();
    server.chat().refuseNextHandshakes(int(*count));
    return ok();
}

Reply stallHandshake(DevServer& server, ControlCall&) {
    server.chat().stallNextHandshake();
    return ok();
}

Reply failSpeech(DevServer& server, ControlCall& call) {
    const auto fail = call.fields.boolean("fail");
    if (call.fields.problem())
        return *call.fields.problem();
    server.tts().setFailing(*fail);
    return ok();
}

// Both update fault routes share this handler. download picks the list of fault names, and the
// field read refuses any other name with that list in its message, such as
// "none|tampered|truncated".
Reply alterUpdates(DevServer& server, ControlCall& call, bool download) {
    const QStringList names =
        download
            ? QStringList{QStringLiteral("none"), QStringLiteral("tampered"), QStringLiteral("truncated")}
            : QStringList{QStringLiteral("none"), QStringLiteral("unsized"), QStringLiteral("foreign")};
    const auto name = call.fields.text("fault", names);
    if (call.fields.problem())
        return *call.fields.problem();
    // `names` are exactly the faults there are.
    if (download)
        server.setDownloadFault(*downloadFaultFromString(*name));
    else
        server.setFeedFault(*feedFaultFromString(*name));
    logLine(QStringLiteral("The update %1 now served with the fault %2")
                .arg(download ? QStringLiteral("download is") : QStringLiteral("feeds are"), *name));
    return ok();
}

Reply alterDownload(DevServer& server, ControlCall& call) {
    return alterUpdates(server, call, true);
}

Reply alterFeeds(DevServer& server, ControlCall& call) {
    return alterUpdates(server, call, false);
}

Reply refuseCrashReports(DevServer& server, ControlCall& call) {
    Fields& fields = call.fields;
    const auto status = fields.integer("status", 0, 599);
    const auto count = fields.integer("count", 0, 1000000, Need::optional);
    const auto retryAfter = fields.integer("retryAfterSeconds", -1, 1000000, Need::optional);
    if (fields.problem())
        return *fields.problem();
    // The read allows 0–599, and this check narrows it to 0 or 400–599, so 302, for example, is
    // refused here.
    if (*status != 0 && *status < 400)
        return Reply::error(400, QStringLiteral("INVALID_FIELD"),
                            QStringLiteral("\"status\" must be 0 or 400-599"));
    // Absent fields default to one refusal and a retry-after of -1, so {"status": 503} sets {503,
    // 1, -1}.
    server.crashIntake().setFault({.status = int(*status),
                                   .remaining = int(count.value_or(1)),
                                   .retryAfterSeconds = int(retryAfter.value_or(-1))});
    return ok();
}
}  // namespace

void addFaultRoutes(ControlRoutes& routes, DevServer& server) {
    const struct {
        const char* path;
        Reply (*handler)(DevServer&, ControlCall&);
    } faults[] = {
        {"/faults/close", &closeConnection},
        {"/faults/refuse", &refuseHandshakes},
        {"/faults/stall", &stallHandshake},
        {"/faults/tts", &failSpeech},
        {"/faults/download", &alterDownload},
        {"/faults/feed", &alterFeeds},
        {"/faults/crash-intake", &refuseCrashReports},
    };
    for (const auto& fault : faults) {
        routes.add(Method::Post, PathPattern::exact(QString::fromLatin1(fault.path)),
                   [&server, handler = fault.handler](ControlCall& call, const QStringList&) {
                       return handler(server, call);
                   });
    }
}

}  // namespace orvela::devserver::control
