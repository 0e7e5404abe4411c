#include "app/settings/app_version.h"

#include "app/core/running_version.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

namespace orvela::settings {

QString AppVersion::text() const {
    return QStringLiteral("v") + version + QLatin1Char('-') + buildNumber;
}

AppVersion parseAppVersion(const QString& text) {
    const QString trimmed = text.trimmed();
    return {trimmed.section(QLatin1Char('+'), 0, 0), trimmed.section(QLatin1Char('+'), 1)};
}

AppVersion currentAppVersion() {
    return parseAppVersion(core::runningVersion());
}

QCoro::Task<AppVersion> readAppVersion() {
    // The answer comes from the event loop, as a platform's would: the page shows its
    // loading text first.
    QTimer next;
    next.setSingleShot(true);
    next.start(0);
    co_await next;
    co_return currentAppVersion();
}

}  // namespace orvela::settings
