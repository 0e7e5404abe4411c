#pragma once
// The first page of the settings panel ("设置"): the user header, the push-to-talk switch and
// key binding, the microphone and speaker ("音频设备", when the page is given the audio session),
// the update check, the way to the About and diagnostics pages, and "退出登录".
// It shows what its SettingsViewModel holds and hands the model the user's presses; the model
// is made with the page and loads the preferences at once.
//
//   auto* page = new SettingsPage({auth, preferences, updates, avatarGet}, panel, parent);
//
// Thread contract: UI thread only. The panel owns the page; the model goes with it.

#include "app/bridges/audio_session.h"
#include "app/settings/settings_inner_page.h"
#include "app/settings/settings_view_model.h"
#include "app/ui/avatar.h"

#include <memory>

class QLabel;

namespace orvela::ui {
class ListRow;
class PlainButton;
class ToggleSwitch;
}  // namespace orvela::ui

namespace orvela::settings {

class KeyBindingField;

class SettingsPage final : public SettingsInnerPage {
    Q_OBJECT
public:
    struct Services {
        account::AuthRepository& auth;
        shell::PreferencesRepository& preferences;
        bridges::UpdateBridge& updates;
        ui::NetworkGet avatarGet;
        // The sound devices; without it the page has no device group.
        bridges::AudioSession* audio = nullptr;
    };

    SettingsPage(Services services, shell::SettingsPanel& panel, QWidget* parent = nullptr);
    ~SettingsPage() override;

    [[nodiscard]] SettingsViewModel& model() const { return *model_; }

    // The controls, for tests.
    [[nodiscard]] ui::Avatar* avatar() const { return avatar_; }
    [[nodiscard]] QLabel* nameLabel() const { return name_; }
    [[nodiscard]] QLabel* phoneLabel() const { return phone_; }
    [[nodiscard]] ui::ToggleSwitch* pttSwitch() const { return pttSwitch_; }
    [[nodiscard]] KeyBindingField* keyField() const { return keyField_; }
    [[nodiscard]] ui::ListRow* resetRow() const { return resetRow_; }
    [[nodiscard]] ui::ListRow* microphoneRow() const { return microphoneRow_; }
    [[nodiscard]] ui::ListRow* speakerRow() const { return speakerRow_; }
    [[nodiscard]] ui::ListRow* microphoneTestRow() const { return microphoneTestRow_; }
    [[nodiscard]] ui::ListRow* aboutRow() const { return aboutRow_; }
    [[nodiscard]] ui::ListRow* updateRow() const { return updateRow_; }
    [[nodiscard]] ui::ListRow* diagnosticsRow() const { return diagnosticsRow_; }
    [[nodiscard]] ui::PlainButton* signOutButton() const { return signOut_; }

    // What the update row shows at its end.
    enum class UpdateMark { chevron, running, failed };
    [[nodiscard]] UpdateMark updateMark() const { return updateMark_; }

private:
    void rebuild();
    void showDevices();
    // Asks for a device on its own page and keeps the choice.
    QCoro::Task<> chooseDevice(bridges::AudioDeviceKind kind);
    void showUpdateMark(UpdateMark mark);

    std::unique_ptr<SettingsViewModel> model_;
    ui::Avatar* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* phone_ = nullptr;
    ui::ToggleSwitch* pttSwitch_ = nullptr;
    KeyBindingField* keyField_ = nullptr;
    ui::ListRow* resetRow_ = nullptr;
    bridges::AudioSession* audio_ = nullptr;
    ui::ListRow* microphoneRow_ = nullptr;
    ui::ListRow* speakerRow_ = nullptr;
    ui::ListRow* microphoneTestRow_ = nullptr;
    ui::ListRow* aboutRow_ = nullptr;
    ui::ListRow* updateRow_ = nullptr;
    ui::ListRow* diagnosticsRow_ = nullptr;
    ui::PlainButton* signOut_ = nullptr;
    UpdateMark updateMark_ = UpdateMark::chevron;
    bool updateMarkShown_ = false;
};

}  // namespace orvela::settings
