/*
 * Serves the version JSON, two appcast feeds and download files, each built on request by the
 * server's updates object.
 */
#include "devserver/devserver.h"
#include "devserver/routes/service_routes.h"

namespace orvela::devserver {

namespace {
using Method = QHttpServerRequest::Method;
}  // namespace

void addUpdateRoutes(ServiceRoutes& routes, DevServer& server) {
    routes
        .add(Method::Get, PathPattern::exact(QStringLiteral("/api/app_version/")),
             [&server](const QHttpServerRequest&, const QStringList&) {
                 // Built from the server's base URL on each request, so nothing is cached here.
                 return Reply::bytes(server.updates().versionJson(server.baseUrl()), "application/json");
             })
        .add(Method::Get, PathPattern::exact(QStringLiteral("/appcast-win.xml")),
             [&server](const QHttpServerRequest&, const QStringList&) {
                 // The two feeds differ only in the flag passed to appcast: true here, false for
                 // "/appcast.xml".
                 return Reply::bytes(server.updates().appcast(server.baseUrl(), true),
                                     "application/xml; charset=utf-8");
             })
        .add(Method::Get, PathPattern::exact(QStringLiteral("/appcast.xml")),
             [&server](const QHttpServerRequest&, const QStringList&) {
                 return Reply::bytes(server.updates().appcast(server.baseUrl(), false),
                                     "application/xml; charset=utf-8");
             })
        .add(Method::Get, PathPattern::prefix(QStringLiteral("/downloads/")),
             [&server](const QHttpServerRequest&, const QStringList& name) {
                 // The rest of the path after "/downloads/" is the name; a name with no bytes
                 // answers 404.
                 const auto bytes = server.updates().download(name.first());
                 return bytes ? Reply::bytes(*bytes, "application/octet-stream")
                              : Reply::error(404, QStringLiteral("NOT_FOUND"));
             });
}

}  // namespace orvela::devserver
