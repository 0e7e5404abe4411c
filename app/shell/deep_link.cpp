/*
 * Turns incoming locations into the application's own. redirectDeepLink strips "/app" and then
 * "/wechat" from the path and keeps the query and fragment. resolveLocation repeats it until
 * nothing changes or the limit is hit. The argument functions pull a location out of the command
 * line, and locationForLog masks credential values before anything is logged.
 */
#include "app/shell/deep_link.h"

#include "app/shell/logger.h"
#include "app/shell/secret.h"

#include <QStringList>

namespace orvela::shell {

namespace {

const QString kAppPrefix = QStringLiteral("/app");
const QString kWechatPrefix = QStringLiteral("/wechat");
const QString kScheme = QStringLiteral("orvela");

// Removes the first occurrence only; callers check startsWith first, so that occurrence is the
// prefix.
QString withoutFirst(QString text, const QString& part) {
    const qsizetype at = text.indexOf(part);
    if (at >= 0)
        text.remove(at, part.size());
    return text;
}

// "name=value&…" with the values of credential names masked; other text as it is.
QString maskedParameters(const QString& parameters) {
    QStringList items = parameters.split(QLatin1Char('&'));
    for (QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Items with no '=', an empty name or an empty value are left as they are.
        if (equals <= 0 || equals + 1 == item.size())
            continue;
        // The name is percent-decoded and trimmed before the check, so an encoded credential name
        // is masked too.
        const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8()).trimmed();
        if (isCredentialName(name))
            item = item.left(equals + 1) + Secret<>::mask();
    }
    return items.join(QLatin1Char('&'));
}

}  // namespace

QString locationForLog(const QString& location) {
    const qsizetype hash = location.indexOf(QLatin1Char('#'));
    const QString beforeFragment = hash < 0 ? location : location.left(hash);
    const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
    QString shown =
        question < 0 ? beforeFragment
                     : beforeFragment.left(question + 1) + maskedParameters(beforeFragment.mid(question + 1));
    if (hash >= 0) {
        // A fragment may be a route with a query of its own ("#/login?code=…") or parameters.
        const QString fragment = location.mid(hash + 1);
        const qsizetype inner = fragment.indexOf(QLatin1Char('?'));
        // With no '?' in the fragment, inner is -1: left(0) is empty and the whole fragment is
        // treated as parameters. So "#code=1" becomes "#code=******".
        shown += QLatin1Char('#') + fragment.left(inner + 1) + maskedParameters(fragment.mid(inner + 1));
    }
    return shown;
}

std::optional<QString> redirectDeepLink(const QUrl& location) {
    const QString path = location.path();
    appLogger().debug(QStringLiteral("matched location: ") + path);
    if (!path.startsWith(kAppPrefix))
        return std::nullopt;
    QString converted = withoutFirst(path, kAppPrefix);
    if (converted.startsWith(kWechatPrefix))
        converted = withoutFirst(converted, kWechatPrefix);
    if (location.hasQuery())
        converted += QLatin1Char('?') + location.query(QUrl::FullyEncoded);
    if (location.hasFragment())
        converted += QLatin1Char('#') + location.fragment(QUrl::FullyEncoded);
    appLogger().debug(QStringLiteral("Convert deep link ") + path + QStringLiteral(" -> ") +
                      locationForLog(converted));
    // A conversion that gives back the same text counts as no redirect, so resolveLocation stops.
    if (converted == path)
        return std::nullopt;
    return converted;
}

// "/app/app/x" goes to "/app/x", then to "/x", and then settles with redirects at 2. Once
// maxRedirects conversions are applied and another is still pending, the last location comes back
// flagged; with 0, any redirect is flagged.
ResolvedLocation resolveLocation(const QString& location, int maxRedirects) {
    QUrl current(location, QUrl::TolerantMode);
    for (int redirects = 0;; ++redirects) {
        const std::optional<QString> next = redirectDeepLink(current);
        if (!next)
            return {current, false};
        if (redirects == maxRedirects)
            return {current, true};
        current = QUrl(*next, QUrl::TolerantMode);
    }
}

std::optional<QString> locationFromArgument(const QString& argument) {
    if (argument.startsWith(QLatin1Char('/')))
        return argument;
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(kScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString location = url.path(QUrl::FullyEncoded);
    if (!location.startsWith(QLatin1Char('/')))
        location.prepend(QLatin1Char('/'));
    if (url.hasQuery())
        location += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    if (url.hasFragment())
        location += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
    return location;
}

std::optional<QString> locationFromArguments(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--config")) {
            // If "--config" is the last argument, the increment ends the loop.
            ++i;  // its value is a file, not a location
            continue;
        }
        if (std::optional<QString> location = locationFromArgument(argument))
            return location;
    }
    return std::nullopt;
}

QString startLocation(const QString& defaultRoute) {
    if (defaultRoute.isEmpty() || defaultRoute == QStringLiteral("/"))
        return kHomeLocation;
    return defaultRoute;
}

}  // namespace orvela::shell
