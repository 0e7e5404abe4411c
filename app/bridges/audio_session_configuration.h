#pragma once
// How the platform's audio session should behave while the application plays and records:
// the default (playback only) and the voice configuration that a lesson applies. Only the
// fields of the running platform take effect; on desktop systems the configuration is just kept.

#include "app/bridges/voxlane_enums.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvela::bridges {

struct AndroidAudioAttributes {
    std::optional<AndroidAudioContentType> contentType;
    AndroidAudioUsage usage = AndroidAudioUsage::media;

    bool operator==(const AndroidAudioAttributes&) const = default;
    // {contentType: code, usage: code}, without contentType when it is unset.
    [[nodiscard]] QString mapText() const;
};

struct OhosAudioSessionStrategy {
    OhosAudioConcurrencyMode concurrencyMode = OhosAudioConcurrencyMode::defaultMode;

    bool operator==(const OhosAudioSessionStrategy&) const = default;
    [[nodiscard]] QString mapText() const;
};

struct AudioSessionConfiguration {
    AVAudioSessionCategory avAudioSessionCategory = AVAudioSessionCategory::playback;
    AVAudioSessionMode avAudioSessionMode = AVAudioSessionMode::defaultMode;
    AVAudioSessionRouteSharingPolicy avAudioSessionRouteSharingPolicy =
        AVAudioSessionRouteSharingPolicy::defaultPolicy;
    std::optional<QList<AVAudioSessionCategoryOption>> avAudioSessionCategoryOptions;
    bool avAudioSessionNotifyOthersOnDeactivation = true;
    AndroidAudioAttributes androidAudioAttributes{AndroidAudioContentType::music, AndroidAudioUsage::media};
    std::optional<bool> androidAcceptsDelayedFocusGain = false;
    AndroidAudioFocus androidAudioFocusGain = AndroidAudioFocus::gain;
    std::optional<bool> androidForceDucking;
    std::optional<bool> androidPauseWhenDucked;
    OhosAudioSessionStrategy ohosAudioSessionStrategy;
    OhosAudioSessionScene ohosAudioSessionScene = OhosAudioSessionScene::media;
    OhosBluetoothAndNearlinkPreferredRecordCategory ohosBluetoothAndNearlinkPreferredRecordCategory =
        OhosBluetoothAndNearlinkPreferredRecordCategory::defaultCategory;
    bool ohosEnableMuteSuggestionWhenMixWithOthers = false;

    bool operator==(const AudioSessionConfiguration&) const = default;

    // Playback only: what the session holds until a configuration is applied.
    [[nodiscard]] static AudioSessionConfiguration defaultConfiguration() { return {}; }
    // Talking and listening in a lesson.
    [[nodiscard]] static AudioSessionConfiguration voiceConfiguration();

    // The map form as (key, value text) pairs in field order: members as codes, except the
    // scene and record category, which appear as members.
    [[nodiscard]] QList<std::pair<QString, QString>> mapEntries() const;
    // "AudioSessionConfiguration(" and one "  key: value," line per map entry, then ")";
    // every line ends with a line break.
    [[nodiscard]] QString toString() const;
};

}  // namespace orvela::bridges
