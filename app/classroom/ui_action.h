#pragma once
// Requests from the classroom controller to its screen: which dialog to raise (or to reload
// the page), with optional texts such as "message". The screen decides how they look.

#include <QMap>
#include <QString>

#include <optional>

namespace orvela::classroom {

// In this order.
enum class UIActionType {
    showNotConnectedDialog,
    showPttInterruptedDialog,
    showConnectionClosedDialog,
    showChatInsufficientBalanceDialog,
    showChatNoScheduleDialog,
    showChatTrialOverDialog,
    showChatCheckErrorDialog,
    showChatFinishedDialog,
    showPermissionDeniedDialog,
    showPermissionRestrictedDialog,
    showPermissionErrorDialog,
    showAudioSessionErrorDialog,
    showRecordingErrorDialog,
    showRecordingEmptyDialog,
    showRecordingTooShortDialog,
    showPlayerErrorDialog,
    showMessageDialog,
    reload,
};

// "UIActionType.showChatTrialOverDialog".
[[nodiscard]] QString toString(UIActionType type);

using UIActionPayload = QMap<QString, QString>;

struct UIAction {
    UIActionType type = UIActionType::showMessageDialog;
    std::optional<UIActionPayload> payload;

    bool operator==(const UIAction&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("UIAction"); }
    // "UIAction(type: UIActionType.…, payload: {message: …})", payload "null" when absent.
    [[nodiscard]] QString toString() const;
};

}  // namespace orvela::classroom
