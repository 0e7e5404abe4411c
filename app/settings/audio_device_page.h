#pragma once
// The page that chooses the lessons' microphone ("settingsMicrophone") or speaker
// ("settingsSpeaker"): "跟随系统" and the devices by description, the current choice checked. A
// press pops the page with the chosen device id (empty to follow the system); the settings page
// keeps it. The list follows devices coming and going while the page is shown.
//
//   auto* page = new AudioDevicePage(bridges::AudioDeviceKind::input, {auth, preferences, audio}, panel);
//
// Thread contract: UI thread only. The panel owns the page.

#include "app/account/auth_repository.h"
#include "app/bridges/audio_session.h"
#include "app/settings/settings_inner_page.h"
#include "app/shell/preferences_repository.h"

namespace orvela::ui {
class ListRow;
}

namespace orvela::settings {

inline const QString kMicrophoneRoute = QStringLiteral("settingsMicrophone");
inline const QString kSpeakerRoute = QStringLiteral("settingsSpeaker");

// What a device row of the settings page shows for the choice `chosen` (an id, empty to follow
// the system): "跟随系统", the device's description, or "未连接的设备" while it is absent.
[[nodiscard]] QString deviceChoiceText(const std::optional<bridges::AudioDeviceList>& devices,
                                       bridges::AudioDeviceKind kind, const QString& chosen);

class AudioDevicePage final : public SettingsInnerPage {
    Q_OBJECT
public:
    struct Services {
        account::AuthRepository& auth;
        shell::PreferencesRepository& preferences;
        bridges::AudioSession& audio;
    };

    AudioDevicePage(bridges::AudioDeviceKind kind, Services services, shell::SettingsPanel& panel,
                    QWidget* parent = nullptr);

    // "跟随系统" first, then one row per device; for tests.
    [[nodiscard]] QList<ui::ListRow*> rows() const { return rows_; }
    [[nodiscard]] const QString& chosen() const { return chosen_; }

private:
    QCoro::Task<> load();
    void rebuild();

    bridges::AudioDeviceKind kind_;
    Services services_;
    QString chosen_;
    QWidget* listHolder_ = nullptr;
    QWidget* list_ = nullptr;
    QList<ui::ListRow*> rows_;
};

}  // namespace orvela::settings
