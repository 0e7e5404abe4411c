/*
 * Answers POST "/clock" by moving the service's clock by "advanceSeconds" and replying with the
 * new server time. The value may be negative and reaches at most ten years either way; for
 * example, 3600 advances the clock by 3,600,000 ms.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"
#include "devserver/devserver_log.h"

namespace orvela::devserver::control {

void addClockRoutes(ControlRoutes& routes, DevServer& server) {
    routes.add(QHttpServerRequest::Method::Post, PathPattern::exact(QStringLiteral("/clock")),
               [&server](ControlCall& call, const QStringList&) {
                   const auto seconds =
                       call.fields.integer("advanceSeconds", -kTenYearsSeconds, kTenYearsSeconds);
                   if (call.fields.problem())
                       return *call.fields.problem();
                   server.clock().advance(*seconds * 1000);
                   logLine(QStringLiteral("Moved the clock by %1 s").arg(*seconds));
                   return ok({{"serverTime", isoTime(server.clock().now()).toStdString()}});
               });
}

}  // namespace orvela::devserver::control
