/*
 * Changes the version that the update feeds offer. "/updates/publish" offers the body's "version",
 * or by default the version after the client's, and "/updates/withdraw" offers the client's own
 * version again. Both go through offer, which answers 400 INVALID_VERSION with publishUpdate's
 * message when the version is refused.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"

namespace orvela::devserver::control {

namespace {
using Method = QHttpServerRequest::Method;

// Offers `version` in the update feeds.
Reply offer(DevServer& server, const QString& version) {
    QString error;
    if (!server.publishUpdate(version, error))
        return Reply::error(400, QStringLiteral("INVALID_VERSION"), error);
    logLine(QStringLiteral("The update feeds now offer version %1").arg(version));
    // The answer reads the feed after publishing, so it shows the version and build number
    // actually on offer.
    return ok({{"version", server.updates().version().toStdString()},
               {"buildNumber", server.updates().buildNumber().toStdString()}});
}
}  // namespace

void addUpdateOfferRoutes(ControlRoutes& routes, DevServer& server) {
    routes
        .add(Method::Post, PathPattern::exact(QStringLiteral("/updates/publish")),
             [&server](ControlCall& call, const QStringList&) {
                 const auto chosen = call.fields.text("version", {}, Fields::Need::optional);
                 if (call.fields.problem())
                     return *call.fields.problem();
                 return offer(server,
                              chosen.value_or(UpdateFeed::nextVersion(server.options().clientVersion)));
             })
        .add(Method::Post, PathPattern::exact(QStringLiteral("/updates/withdraw")),
             [&server](ControlCall&, const QStringList&) {
                 return offer(server, server.options().clientVersion);
             });
}

}  // namespace orvela::devserver::control
