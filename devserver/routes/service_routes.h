#pragma once
// The routes of the service's TLS port, one file per resource: each function adds its resource's
// routes (and their body limits and sender checks) to the port's table.
//
// Thread contract: the handlers run on the service's thread.

#include "devserver/devserver_routes.h"

class QHttpServerRequest;

namespace orvela::devserver {

class DevServer;

using ServiceRoutes = RouteTable<const QHttpServerRequest>;

// "/api/auth/otc/" (a one-time code) and "/api/auth/login/" (phone and code, password, Huawei).
void addSignInRoutes(ServiceRoutes& routes, DevServer& server);
// "/api/user/": the signed-in user, and deleting their account.
void addUserRoutes(ServiceRoutes& routes, DevServer& server);
// "/api/ws/chat/check/" (the lesson pre-check) and "/ws/chat/" asked for without an upgrade.
void addLessonRoutes(ServiceRoutes& routes, DevServer& server);
// "/api/diagnostics/files/" (a signed upload address) and "/storage/KEY" (the upload itself).
void addDiagnosticsRoutes(ServiceRoutes& routes, DevServer& server);
// "/api/PROJECT/envelope/": the crash-report intake.
void addCrashReportRoutes(ServiceRoutes& routes, DevServer& server);
// "/api/app_version/", "/appcast.xml", "/appcast-win.xml" and "/downloads/NAME".
void addUpdateRoutes(ServiceRoutes& routes, DevServer& server);
// "/terms/", "/privacy/", "/app/wechat/" and "/avatars/ID.png".
void addPageRoutes(ServiceRoutes& routes, DevServer& server);

}  // namespace orvela::devserver
