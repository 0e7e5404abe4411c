/*
 * Builds Qt icons from resource paths: applicationIcon adds one file per app icon size, and icon
 * adds a path together with its @2x rendering.
 */
#include "assets/asset_paths.h"

namespace orvela::assets {

QString appIconPath(int size) {
    return QStringLiteral(":/assets/appicon/app_%1.png").arg(size);
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : kAppIconSizes) icon.addFile(appIconPath(size), QSize(size, size));
    return icon;
}

QString highDpiPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // With no dot, or a dot only in a directory name as in "a.b/x", @2x is appended at the end.
    if (dot < 0 || path.lastIndexOf(u'/') > dot)
        return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QIcon icon(const QString& path) {
    QIcon result;
    result.addFile(path);
    result.addFile(highDpiPath(path));
    return result;
}

}  // namespace orvela::assets
