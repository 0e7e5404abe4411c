#pragma once
// What every page of the settings panel shares: the grouped background, a navigation bar with
// the page's title and a way back, a scrolling body, and the keyboard. Escape goes back one
// page (from the first page it closes the panel), Return presses the focused button, Tab stays
// inside the panel. A click on the page where no control is takes the keyboard focus away, which
// ends a key capture. Assistive tools see a pane named by the page's inner route.
//
// The page is also its models' SettingsPageHost: alerts open over the window, and closing the
// panel hands back a way to show alerts over what stays on screen.
//
//   class AboutPage final : public SettingsInnerPage {
//       AboutPage(shell::SettingsPanel& panel, QWidget* parent)
//           : SettingsInnerPage(QStringLiteral("settingsAbout"), QStringLiteral("关于Orvela"), panel, parent)
//           { body()->addWidget(...);
//       }
//   };
//
// Thread contract: UI thread only. The panel owns its pages and outlives them.

#include "app/core/task_scope.h"
#include "app/settings/settings_view_model.h"

#include <QWidget>

class QVBoxLayout;

namespace orvela::shell {
class SettingsPanel;
}

namespace orvela::ui {
class NavigationBar;
class PlainButton;
}  // namespace orvela::ui

namespace orvela::settings {

class SettingsInnerPage : public QWidget, public SettingsPageHost {
    Q_OBJECT
public:
    // The first page of the panel gets "关闭" at the leading side, every other page "返回".
    SettingsInnerPage(const QString& routeName, const QString& title, shell::SettingsPanel& panel,
                      QWidget* parent = nullptr);
    ~SettingsInnerPage() override;

    [[nodiscard]] ui::NavigationBar* navigationBar() const { return bar_; }
    [[nodiscard]] ui::PlainButton* backButton() const { return back_; }
    [[nodiscard]] shell::SettingsPanel& panel() const { return panel_; }

    // SettingsPageHost
    QCoro::Task<bool> showAlert(const SettingsAlert& alert) override;
    AlertPresenter closePanel() override;

protected:
    // Where the page puts its content, top to bottom; the margins are the panel's.
    [[nodiscard]] QVBoxLayout* body() const { return body_; }
    // Pushes an inner page of the panel by name without waiting for it to come back.
    void pushPage(const QString& name);

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    core::TaskScope tasks_;

private:
    shell::SettingsPanel& panel_;
    ui::NavigationBar* bar_ = nullptr;
    ui::PlainButton* back_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

// The alert options of the shared alert routine for a page's alert.
[[nodiscard]] QCoro::Task<bool> showSettingsAlert(QWidget* context, const SettingsAlert& alert);

}  // namespace orvela::settings
