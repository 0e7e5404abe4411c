/*
 * Converts the update plug-in's error and event codes between enum members and their text or
 * integer forms, and prints the update types for logs.
 */
#include "app/bridges/relivo_types.h"

#include "app/shell/text_form.h"

namespace orvela::bridges {

// Indexes the names by the member's ordinal, so this array must list them in declaration order;
// for example, pluginError prints "RelivoErrorCode.pluginError".
QString toString(RelivoErrorCode code) {
    static constexpr std::array names{"unknown", "pluginError", "networkError", "serviceError"};
    return QStringLiteral("RelivoErrorCode.") + QLatin1String(names[static_cast<std::size_t>(code)]);
}

QString textCode(RelivoErrorCode code) {
    for (const auto& [member, text] : RelivoErrorCodes::members) {
        if (member == code)
            return QLatin1String(text);
    }
    // Reached only for a value outside the four listed members, since the table has a row for each
    // of them.
    return QLatin1String(relivo_protocol::kErrorUnknown);
}

RelivoErrorCode relivoErrorCodeFrom(const QString& code) {
    // A linear search with an exact, case-sensitive comparison, so any other text gives unknown.
    for (const auto& [member, text] : RelivoErrorCodes::members) {
        if (code == QLatin1String(text))
            return member;
    }
    return RelivoErrorCode::unknown;
}

RelivoEventCode relivoEventCodeFrom(std::int64_t code) {
    return fromWireCode<RelivoEventCode>(code).value_or(RelivoEventCode::unknown);
}

QString RelivoError::toString() const {
    return QStringLiteral("RelivoError{code: ") + bridges::toString(code_) + QStringLiteral(", message: ") +
           textOf(message_) + QLatin1Char('}');
}

// The CA file is printed only when it is set, so a configuration without one prints the four
// addresses alone.
QString UpdateConfiguration::toString() const {
    return QStringLiteral("UpdateConfiguration(versionQueryUrl: ") + versionQueryUrl +
           QStringLiteral(", iosAppStoreAppId: ") + iosAppStoreAppId +
           QStringLiteral(", sparkleMacFeedUrl: ") + sparkleMacFeedUrl +
           QStringLiteral(", sparkleWinFeedUrl: ") + sparkleWinFeedUrl +
           (extraCaCertificateFile.isEmpty()
                ? QString()
                : QStringLiteral(", extraCaCertificateFile: ") + extraCaCertificateFile) +
           QLatin1Char(')');
}

QString RelivoEvent::toString() const {
    return QStringLiteral("RelivoEvent(code: ") + bridges::toString(code) + QStringLiteral(", version: ") +
           textOf(version) + QStringLiteral(", buildNumber: ") + textOf(buildNumber) + QLatin1Char(')');
}

}  // namespace orvela::bridges
