/*
 * Control routes over user accounts: reading the last sign-in code, setting an account's lesson
 * case, subject or suspension, and revoking its tokens. Each POST handler reads its fields and
 * lets namedAccount return the first field problem or a 404 for an unknown user. It then changes
 * the account through the service's accounts and logs the change. on adapts these plain functions
 * to the route table's handler type.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"

namespace orvela::devserver::control {

namespace {
using Method = QHttpServerRequest::Method;
using Need = Fields::Need;

// These are the names of the five cases that the "case" field accepts.
QStringList caseNames() {
    return {toString(LessonCase::trial), toString(LessonCase::trialOver), toString(LessonCase::scheduled),
            toString(LessonCase::insufficientBalance), toString(LessonCase::noSchedule)};
}

// The last one-time sign-in code, of a phone or of any.
Reply code(DevServer& server, ControlCall& call) {
    // With a "phone" query item, the code of that phone is looked up; without one, the most recent
    // code of any phone is returned along with its phone. Either way, a missing code answers 404
    // NO_CODE.
    if (call.query.hasQueryItem(QStringLiteral("phone"))) {
        const QString phone = call.query.queryItemValue(QStringLiteral("phone"));
        const auto code = server.accounts().lastCode(phone);
        if (!code)
            return Reply::error(404, QStringLiteral("NO_CODE"));
        return ok({{"phone", phone.toStdString()}, {"code", code->toStdString()}});
    }
    const auto last = server.accounts().lastCodeAny();
    if (!last)
        return Reply::error(404, QStringLiteral("NO_CODE"));
    return ok({{"phone", last->first.toStdString()}, {"code", last->second.toStdString()}});
}

Reply setCase(DevServer& server, ControlCall& call) {
    Fields& fields = call.fields;
    const auto user = fields.user();
    const auto lessonCase = fields.text("case", caseNames());
    const auto subject = fields.subject(false, Need::optional);
    const auto startIn =
        fields.integer("startInSeconds", -kTenYearsSeconds, kTenYearsSeconds, Need::optional);
    const auto duration = fields.integer("durationSeconds", 0, kTenYearsSeconds, Need::optional);
    // Every field is read before this call, which returns the first field problem before it looks
    // up the user.
    auto named = namedAccount(server, call, user);
    if (auto* refused = std::get_if<Reply>(&named))
        return *refused;
    const qint64 id = std::get<Account*>(named)->id;
    // A given subject is stored before the case; because subject is read as non-nullable here, it
    // carries a code.
    if (subject)
        server.accounts().setSubject(id, *subject);
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    if (startIn)
        start = server.clock().now().addSecs(*startIn);
    // Without startInSeconds, start stays empty and the end counts from a minute ahead. Thus
    // durationSeconds 1800 alone gives an end of now + 1,860 s, while startInSeconds -600 with
    // 1800 gives a start of now − 600 s and an end of now + 1,200 s.
    if (duration)
        end = start.value_or(server.clock().now().addSecs(60)).addSecs(*duration);
    const LessonCase chosen = *lessonCaseFromString(*lessonCase);
    server.accounts().setCase(id, chosen, start, end);
    logLine(QStringLiteral("User %1 is now in the case %2").arg(id).arg(toString(chosen)));
    return ok();
}

Reply setSubject(DevServer& server, ControlCall& call) {
    const auto user = call.fields.user();
    // Here null is allowed; its empty inner value is passed to setSubject and logged as "none".
    const auto subject = call.fields.subject(true);
    auto named = namedAccount(server, call, user);
    if (auto* refused = std::get_if<Reply>(&named))
        return *refused;
    const qint64 id = std::get<Account*>(named)->id;
    server.accounts().setSubject(id, *subject);
    logLine(QStringLiteral("User %1 now learns subject %2")
                .arg(id)
                .arg(*subject ? QString::number(**subject) : QStringLiteral("none")));
    return ok();
}

Reply forbid(DevServer& server, ControlCall& call) {
    const auto user = call.fields.user();
    const auto forbidden = call.fields.boolean("forbidden");
    auto named = namedAccount(server, call, user);
    if (auto* refused = std::get_if<Reply>(&named))
        return *refused;
    const qint64 id = std::get<Account*>(named)->id;
    server.accounts().setForbidden(id, *forbidden);
    logLine(QStringLiteral("User %1 is %2")
                .arg(id)
                .arg(*forbidden ? QStringLiteral("suspended") : QStringLiteral("allowed again")));
    return ok();
}

Reply revoke(DevServer& server, ControlCall& call) {
    const auto user = call.fields.user();
    auto named = namedAccount(server, call, user);
    if (auto* refused = std::get_if<Reply>(&named))
        return *refused;
    const qint64 id = std::get<Account*>(named)->id;
    server.accounts().revokeTokens(id);
    logLine(QStringLiteral("Revoked the tokens of user %1").arg(id));
    return ok();
}

// Wraps a plain handler as a route handler that ignores the route's string list; server is
// captured by reference and must outlive the routes.
ControlRoutes::Handler on(DevServer& server, Reply (*handler)(DevServer&, ControlCall&)) {
    return [&server, handler](ControlCall& call, const QStringList&) {
        return handler(server, call);
    };
}
}  // namespace

void addUserRoutes(ControlRoutes& routes, DevServer& server) {
    routes.add(Method::Get, PathPattern::exact(QStringLiteral("/code")), on(server, &code))
        .add(Method::Post, PathPattern::exact(QStringLiteral("/users/case")), on(server, &setCase))
        .add(Method::Post, PathPattern::exact(QStringLiteral("/users/subject")), on(server, &setSubject))
        .add(Method::Post, PathPattern::exact(QStringLiteral("/users/forbid")), on(server, &forbid))
        .add(Method::Post, PathPattern::exact(QStringLiteral("/revoke")), on(server, &revoke));
}

}  // namespace orvela::devserver::control
