/*
 * Lists what the service stored. GET "/uploads" walks the storage folder and its subfolders for
 * files, and GET "/crash-reports" returns the crash intake's own listing.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"

#include <QDir>
#include <QDirIterator>

namespace orvela::devserver::control {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

json filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    // Paths are relative to the folder and sorted, so their order does not depend on the directory
    // walk; an empty folder gives an empty array.
    files.sort();
    json array = json::array();
    for (const QString& s : files) array.push_back(s.toStdString());
    return array;
}
}  // namespace

void addStoredRoutes(ControlRoutes& routes, DevServer& server) {
    routes
        .add(Method::Get, PathPattern::exact(QStringLiteral("/uploads")),
             [&server](ControlCall&, const QStringList&) {
                 return ok({{"objects", filesUnder(server.storageFolder())}});
             })
        .add(Method::Get, PathPattern::exact(QStringLiteral("/crash-reports")),
             [&server](ControlCall&, const QStringList&) { return ok(server.crashIntake().listing()); });
}

}  // namespace orvela::devserver::control
