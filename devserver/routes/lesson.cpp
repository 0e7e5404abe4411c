/*
 * Answers the lesson pre-check for the signed-in user and refuses plain HTTP requests to the chat
 * socket's path. lessonCheck reads the account's lessonCase. Three cases refuse with their own
 * code, a trial answers at once with null schedule fields, and a scheduled case is answered only
 * while its schedule has not yet ended. When the chat's connectionTokens option is on, each answer
 * carries a token issued for that user, with the schedule's id for a scheduled lesson; otherwise
 * the token is null.
 */
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/routes/request_checks.h"
#include "devserver/routes/service_routes.h"

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

// Null when there is no time, otherwise the text from isoTime.
json timeOrNull(const std::optional<QDateTime>& time) {
    if (!time)
        return nullptr;
    return isoTime(*time).toStdString();
}

// The pre-check: whether the user's lesson (or trial) may be entered now, and the one-time
// token the lesson socket then asks for.
Reply lessonCheck(DevServer& server, const QHttpServerRequest& request) {
    auto caller = signedIn(server.accounts(), request);
    if (auto* refused = std::get_if<Reply>(&caller))
        return *refused;
    Account* account = std::get<Account*>(caller);
    logLine(QStringLiteral("Lesson pre-check of user %1 (%2)")
                .arg(account->id)
                .arg(toString(account->lessonCase)));
    const QDateTime now = server.clock().now();
    const bool withTokens = server.chat().options().connectionTokens;
    // A token is issued only when this is called, so with the option off the registry issues none.
    const auto connectionToken = [&](bool trial, std::optional<qint64> scheduleId) -> json {
        if (!withTokens)
            return nullptr;
        return server.accounts().issueConnectionToken(account->id, trial, scheduleId).toStdString();
    };
    const auto subjectOrNull = [](std::optional<int> subject) -> json {
        return subject ? json(*subject) : json(nullptr);
    };
    json body;
    // Every case except scheduled returns inside the switch; scheduled falls through to the
    // schedule check below.
    switch (account->lessonCase) {
        case LessonCase::trialOver:
            return Reply::error(400, QStringLiteral("TRIAL_OVER"));
        case LessonCase::insufficientBalance:
            return Reply::error(400, QStringLiteral("INSUFFICIENT_BALANCE"));
        case LessonCase::noSchedule:
            return Reply::error(400, QStringLiteral("NO_SCHEDULE"));
        case LessonCase::trial:
            body = {{"isTrial", true},
                    {"connectionToken", connectionToken(true, std::nullopt)},
                    {"serverTime", isoTime(now).toStdString()},
                    {"subject", subjectOrNull(account->subject)},
                    {"scheduleId", nullptr},
                    {"lessonStartAt", nullptr},
                    {"lessonEndAt", nullptr},
                    {"boardImageSupported", takesBoardPictures(account->subject)}};
            return Reply::json(body);
        case LessonCase::scheduled:
            break;
    }
    // A scheduled case can still be refused when there is no schedule or its end is at or before
    // now: ending at 10:00 and checked at 10:00, the answer is NO_SCHEDULE.
    if (!account->schedule || account->schedule->endAt <= now)
        return Reply::error(400, QStringLiteral("NO_SCHEDULE"));
    const Schedule& s = *account->schedule;
    body = {{"isTrial", false},
            {"connectionToken", connectionToken(false, s.scheduleId)},
            {"serverTime", isoTime(now).toStdString()},
            {"subject", s.subject},
            {"scheduleId", s.scheduleId},
            {"lessonStartAt", timeOrNull(s.startAt)},
            {"lessonEndAt", timeOrNull(s.endAt)},
            {"boardImageSupported", takesBoardPictures(s.subject)}};
    return Reply::json(body);
}
}  // namespace

void addLessonRoutes(ServiceRoutes& routes, DevServer& server) {
    routes
        .add(Method::Get, PathPattern::exact(QStringLiteral("/api/ws/chat/check/")),
             [&server](const QHttpServerRequest& request, const QStringList&) {
                 return lessonCheck(server, request);
             })
        // The socket's upgrades never reach the routes (the gate hands them to the WebSocket
        // server): whatever does came without one.
        .add(std::nullopt, PathPattern::exact(QStringLiteral("/ws/chat/")),
             [](const QHttpServerRequest&, const QStringList&) {
                 return Reply::error(426, QStringLiteral("UPGRADE_REQUIRED"),
                                     QStringLiteral("请使用 WebSocket 连接"));
             });
}

}  // namespace orvela::devserver
