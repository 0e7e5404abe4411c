/*
 * Decides from a name alone whether it labels a credential: the name is lowercased and stripped of
 * separators, then tested for a credential word anywhere in it, else for an exact short name.
 */
#include "app/shell/secret.h"

#include <QSet>
#include <QStringList>

namespace orvela {

bool isCredentialName(const QString& name) {
    QString n = name.toLower();
    n.remove(QLatin1Char('_')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    static const QStringList parts = {
        QStringLiteral("token"),     QStringLiteral("password"),         QStringLiteral("passwd"),
        QStringLiteral("secret"),    QStringLiteral("authorization"),    QStringLiteral("cookie"),
        QStringLiteral("clipboard"), QStringLiteral("credential"),       QStringLiteral("apikey"),
        QStringLiteral("smscode"),   QStringLiteral("verificationcode"), QStringLiteral("otp")};
    for (const QString& part : parts) {
        if (n.contains(part))
            return true;
    }
    // Short names match only whole, so "pin" or "client_id" counts but "keyboard" or "barcode"
    // does not.
    static const QSet<QString> exact = {
        QStringLiteral("code"), QStringLiteral("pwd"), QStringLiteral("auth"),    QStringLiteral("pass"),
        QStringLiteral("pin"),  QStringLiteral("key"), QStringLiteral("clientid")};
    return exact.contains(n);
}

}  // namespace orvela
