#pragma once
// The settings panel's "settingsDiagnostic" page ("诊断信息"): the report as it grows, a copy
// button in the bar (a spinner while copying) and the orange upload button. It owns its
// DiagnosticsController, which starts collecting as soon as the page is built.
//
//   auto* page = new DiagnosticsPage({auth, preferences, boards, api, crashReporter}, parent);
//   connect(page, &DiagnosticsPage::backRequested, &panel, [&panel] { panel.pop(); });
//
// Thread contract: UI thread only. The controller, its report and its collected snapshots go
// with the page.

#include "app/settings/diagnostics_controller.h"
#include "app/settings/diagnostics_repository.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QPlainTextEdit;

namespace orvela::ui {
class ActivityIndicator;
class FilledButton;
class NavigationBar;
class PlainButton;
class VisibleAnimation;
}  // namespace orvela::ui

namespace orvela::settings {

// The report as the page lays it out: an invisible break opportunity (U+200B) after each "/"
// and before the extension of a long name (a hash), so a wrapped storage key
// ("diagnostics/7/….json") breaks between its parts and never inside one ("jso" / "n").
// Copying from the page takes them out.
[[nodiscard]] QString breakableReportText(const QString& text);

class DiagnosticsPage final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        account::AuthRepository& auth;
        shell::PreferencesRepository& preferences;
        board::BoardStore& boards;
        account::ApiClient& api;
        shell::CrashReporter& crashReporter;
        // Empty: the application's clipboard (tests put their own).
        std::function<void(const QString& text)> setClipboardText = {};
        // The sound devices the report lists; none leaves them out.
        bridges::AudioSession* audio = nullptr;
    };

    explicit DiagnosticsPage(Services services, QWidget* parent = nullptr);
    ~DiagnosticsPage() override;

    [[nodiscard]] DiagnosticsController& controller() { return *controller_; }
    [[nodiscard]] QPlainTextEdit* reportView() const { return report_; }
    [[nodiscard]] ui::PlainButton* copyButton() const { return copyButton_; }
    [[nodiscard]] ui::ActivityIndicator* copySpinner() const { return copySpinner_; }
    [[nodiscard]] ui::FilledButton* uploadButton() const { return uploadButton_; }

Q_SIGNALS:
    // The bar's back button, or Escape.
    void backRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void append(const QString& piece);
    void scrollToEnd();
    void refresh();
    void placeSpinner();

    std::unique_ptr<DiagnosticsRepository> repository_;
    std::unique_ptr<DiagnosticsController> controller_;
    ui::NavigationBar* bar_ = nullptr;
    ui::PlainButton* copyButton_ = nullptr;
    ui::ActivityIndicator* copySpinner_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    ui::FilledButton* uploadButton_ = nullptr;
    QPointer<ui::VisibleAnimation> scrolling_;
    core::TaskScope tasks_;
};

}  // namespace orvela::settings
