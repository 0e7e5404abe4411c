/*
 * Turns classroom UI actions into readable text. toString(UIActionType) gives each enumerator's
 * qualified name, and UIAction::toString combines that name with the payload written as key: value
 * pairs.
 */
#include "app/classroom/ui_action.h"

#include <QStringList>

namespace orvela::classroom {

QString toString(UIActionType type) {
    // Every enumerator has its own case, with no default. Any other value reaching the switch,
    // such as one cast from an out-of-range integer, returns "UIActionType.?".
    switch (type) {
        case UIActionType::showNotConnectedDialog:
            return QStringLiteral("UIActionType.showNotConnectedDialog");
        case UIActionType::showPttInterruptedDialog:
            return QStringLiteral("UIActionType.showPttInterruptedDialog");
        case UIActionType::showConnectionClosedDialog:
            return QStringLiteral("UIActionType.showConnectionClosedDialog");
        case UIActionType::showChatInsufficientBalanceDialog:
            return QStringLiteral("UIActionType.showChatInsufficientBalanceDialog");
        case UIActionType::showChatNoScheduleDialog:
            return QStringLiteral("UIActionType.showChatNoScheduleDialog");
        case UIActionType::showChatTrialOverDialog:
            return QStringLiteral("UIActionType.showChatTrialOverDialog");
        case UIActionType::showChatCheckErrorDialog:
            return QStringLiteral("UIActionType.showChatCheckErrorDialog");
        case UIActionType::showChatFinishedDialog:
            return QStringLiteral("UIActionType.showChatFinishedDialog");
        case UIActionType::showPermissionDeniedDialog:
            return QStringLiteral("UIActionType.showPermissionDeniedDialog");
        case UIActionType::showPermissionRestrictedDialog:
            return QStringLiteral("UIActionType.showPermissionRestrictedDialog");
        case UIActionType::showPermissionErrorDialog:
            return QStringLiteral("UIActionType.showPermissionErrorDialog");
        case UIActionType::showAudioSessionErrorDialog:
            return QStringLiteral("UIActionType.showAudioSessionErrorDialog");
        case UIActionType::showRecordingErrorDialog:
            return QStringLiteral("UIActionType.showRecordingErrorDialog");
        case UIActionType::showRecordingEmptyDialog:
            return QStringLiteral("UIActionType.showRecordingEmptyDialog");
        case UIActionType::showRecordingTooShortDialog:
            return QStringLiteral("UIActionType.showRecordingTooShortDialog");
        case UIActionType::showPlayerErrorDialog:
            return QStringLiteral("UIActionType.showPlayerErrorDialog");
        case UIActionType::showMessageDialog:
            return QStringLiteral("UIActionType.showMessageDialog");
        case UIActionType::reload:
            return QStringLiteral("UIActionType.reload");
    }
    return QStringLiteral("UIActionType.?");
}

QString UIAction::toString() const {
    // An absent payload prints as null, while a present but empty map prints as {}.
    QString payloadText = QStringLiteral("null");
    if (payload) {
        QStringList entries;
        // QMap iterates in ascending key order, so equal payloads always print alike. For example,
        // {title: A, message: B} prints as "{message: B, title: A}".
        for (auto it = payload->cbegin(); it != payload->cend(); ++it)
            entries << it.key() + QStringLiteral(": ") + it.value();
        payloadText = QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // The classroom:: qualifier is needed because the member toString would otherwise hide the
    // free function of the same name.
    return QStringLiteral("UIAction(type: %1, payload: %2)").arg(classroom::toString(type), payloadText);
}

}  // namespace orvela::classroom
