#pragma once
// The page "测试麦克风" ("settingsMicrophoneTest"): "请说几句话" over the lessons' level display,
// which follows the microphone while the page is open, the devices in use, and a button that
// records three seconds and plays them back. It shows what its MicrophoneTest holds; the test
// opens with the page and closes as soon as the page leaves the panel (back, Escape, the panel
// closing), not only when the page is deleted after its slide.
//
//   auto* page = new MicrophoneTestPage({auth, preferences, session, recorder, messenger}, panel);
//
// Thread contract: UI thread only. The panel owns the page; the test goes with it.

#include "app/settings/microphone_test.h"
#include "app/settings/settings_inner_page.h"

#include <memory>

class QLabel;

namespace orvela::classroom {
class LevelPanel;
}

namespace orvela::ui {
class FilledButton;
}

namespace orvela::settings {

inline const QString kMicrophoneTestRoute = QStringLiteral("settingsMicrophoneTest");

class MicrophoneTestPage final : public SettingsInnerPage {
    Q_OBJECT
public:
    MicrophoneTestPage(MicrophoneTest::Services services, shell::SettingsPanel& panel,
                       QWidget* parent = nullptr);
    ~MicrophoneTestPage() override;

    [[nodiscard]] MicrophoneTest& model() const { return *model_; }

    // The controls, for tests.
    [[nodiscard]] QLabel* hintLabel() const { return hint_; }
    [[nodiscard]] classroom::LevelPanel* levelPanel() const { return levels_; }
    [[nodiscard]] QLabel* microphoneLabel() const { return microphone_; }
    [[nodiscard]] QLabel* speakerLabel() const { return speaker_; }
    [[nodiscard]] QLabel* noticeLabel() const { return notice_; }
    [[nodiscard]] ui::FilledButton* actionButton() const { return action_; }

private:
    void rebuild();

    std::unique_ptr<MicrophoneTest> model_;
    QLabel* hint_ = nullptr;
    classroom::LevelPanel* levels_ = nullptr;
    QLabel* microphone_ = nullptr;
    QLabel* speaker_ = nullptr;
    QLabel* notice_ = nullptr;
    ui::FilledButton* action_ = nullptr;
    bool actionHeldFocus_ = false;
};

}  // namespace orvela::settings
