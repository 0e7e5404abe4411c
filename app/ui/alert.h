#pragma once
// The one alert dialog of all screens: a modal card over the window that holds `context`,
// with a title, an optional message, an optional cancel action and a confirm action.
//
//   const bool confirmed = co_await ui::showAlert(this, {
//       .title = QStringLiteral("确认删除账户？"),
//       .cancelText = QStringLiteral("取消"),
//       .confirmText = QStringLiteral("确认删除"),
//       .confirmStyle = ui::AlertStyle::destructive,
//   });
//
// The alert closes with true from its confirm action (after `onConfirm`, and only while no
// newer alert is open above it) and with false from its cancel action (after `onCancel`).
// Title and message are wrapped at the narrowest width that keeps their number of lines, so
// a wrapped text never leaves one word (a lone "款。") on its last line.
// Keyboard: Return confirms, Escape cancels when there is a cancel action, Tab and the arrow
// keys move between the actions, Space presses the focused one. Focus returns afterwards to
// where it was. Alerts stack: the newest is on top. An alert whose window goes away closes
// with false.
// Thread contract: UI thread only.

#include "app/ui/ui_style.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace orvela::ui {

enum class AlertStyle { normal, destructive };
enum class BarrierDismiss { no, yes };

// Every member has an initialiser so that designated initialisers may leave any of them out.
struct AlertOptions {
    QString title = {};
    std::optional<QString> content = std::nullopt;     // 8 px below the title
    std::optional<QString> cancelText = std::nullopt;  // no cancel action when absent
    QString confirmText = QStringLiteral("确定");
    AlertStyle confirmStyle = AlertStyle::normal;        // destructive draws it red
    BarrierDismiss barrierDismiss = BarrierDismiss::no;  // the shared routine never dismisses
    std::function<void()> onConfirm = nullptr;
    std::function<void()> onCancel = nullptr;
    // When set, the content is rich text whose <a href> links call this with their href
    // (the consent dialog's legal links); otherwise every text shows as plain text.
    std::function<void(const QString& link)> onLinkActivated = nullptr;
    // The message's pixel size and how long the card takes to appear: a caption and the look's
    // entrance unless a screen gives its own (the consent dialog's larger paragraph, its quicker
    // entrance).
    int contentSize = style::kCaptionSize;
    std::chrono::milliseconds showDuration = style::kAlertShowDuration;
};

// Shows the alert at once (before the first suspension) and returns the closing value.
QCoro::Task<bool> showAlert(QWidget* context, AlertOptions options);

}  // namespace orvela::ui
