/*
 * Returns the host's application version when it already has a '+', else the compiled-in version
 * and build number joined by '+'.
 */
#include "app/core/running_version.h"

#include "orvela_version.h"

#include <QCoreApplication>

namespace orvela::core {

QString runningVersion() {
    const QString named = QCoreApplication::applicationVersion().trimmed();
    if (named.contains(QLatin1Char('+')))
        return named;
    return QStringLiteral(ORVELA_VERSION "+" ORVELA_BUILD_NUMBER);
}

}  // namespace orvela::core
