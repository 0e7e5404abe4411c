/*
 * Serves the fixed HTML pages and each account's generated avatar image.
 */
#include "devserver/devserver.h"
#include "devserver/devserver_pages.h"
#include "devserver/routes/service_routes.h"

namespace orvela::devserver {

namespace {
using Method = QHttpServerRequest::Method;

// Wraps a function that returns a page's HTML into a handler that ignores the request and its
// captures; the function is called anew for each request.
ServiceRoutes::Handler page(QByteArray (*html)()) {
    return [html](const QHttpServerRequest&, const QStringList&) {
        return Reply::bytes(html(), "text/html");
    };
}
}  // namespace

void addPageRoutes(ServiceRoutes& routes, DevServer& server) {
    routes.add(Method::Get, PathPattern::exact(QStringLiteral("/terms/")), page(&termsPage))
        .add(Method::Get, PathPattern::exact(QStringLiteral("/privacy/")), page(&privacyPage))
        .add(Method::Get, PathPattern::exact(QStringLiteral("/app/wechat/")), page(&wechatPage))
        .add(Method::Get, PathPattern::pattern(QStringLiteral("/avatars/(\\d+)\\.png")),
             [&server](const QHttpServerRequest&, const QStringList& id) {
                 // The captured digits are read as the account id; an id with no account answers
                 // 404, otherwise the answer is a PNG drawn from the account's background colour.
                 const Account* account = server.accounts().byId(id.first().toLongLong());
                 return account ? Reply::bytes(avatarPng(account->backgroundColor), "image/png")
                                : Reply::error(404, QStringLiteral("NOT_FOUND"));
             });
}

}  // namespace orvela::devserver
