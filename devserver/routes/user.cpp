/*
 * Registers the GET and DELETE handlers of /api/user/ on the dev server's route table. Both
 * handlers first resolve the caller through signedIn, which yields either a refusal Reply,
 * returned unchanged, or the signed-in Account.
 */
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/routes/request_checks.h"
#include "devserver/routes/service_routes.h"

namespace orvela::devserver {

namespace {
using Method = QHttpServerRequest::Method;
}  // namespace

void addUserRoutes(ServiceRoutes& routes, DevServer& server) {
    const PathPattern path = PathPattern::exact(QStringLiteral("/api/user/"));
    routes
        .add(Method::Get, path,
             [&server](const QHttpServerRequest& request, const QStringList&) {
                 auto caller = signedIn(server.accounts(), request);
                 if (auto* refused = std::get_if<Reply>(&caller))
                     return *refused;
                 // The first six bytes of the Authorization header are dropped. The rest, decoded
                 // as Latin-1, goes to authUserJson together with the account.
                 const QByteArray authorization = requestHeader(request, "authorization");
                 return Reply::json(server.accounts().authUserJson(
                     *std::get<Account*>(caller), QString::fromLatin1(authorization.mid(6))));
             })
        .add(Method::Delete, path, [&server](const QHttpServerRequest& request, const QStringList&) {
            auto caller = signedIn(server.accounts(), request);
            if (auto* refused = std::get_if<Reply>(&caller))
                return *refused;
            // The id is copied out before deleteAccount, and the Account pointer is not used after
            // that call.
            const qint64 id = std::get<Account*>(caller)->id;
            // The chat side gets 3000 and the caller's id while the account still exists. The
            // account is deleted only afterwards.
            server.chat().closeCurrent(3000, id);
            server.accounts().deleteAccount(id);
            logLine(QStringLiteral("User %1 deleted their account").arg(id));
            return Reply::empty(204);
        });
}

}  // namespace orvela::devserver
