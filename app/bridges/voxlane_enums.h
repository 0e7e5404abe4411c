/*
 * Declares the plug-in's enumerations and attaches a lookup table to each. The player and recorder
 * states get LocalEnum name lists, which are used only for text. Every other enumeration gets an
 * ORVELA_WIRE_ENUM table that pairs each member with its name and integer code. Conversions in
 * both directions read these tables, so a member's code is whatever its table says, not its
 * position in the declaration.
 */
#pragma once
// The audio plug-in's enumerations. The state enumerations are local; every other member
// crosses the "com.mavrin.voxlane/..." channels as its fixed integer code.

#include "app/bridges/wire_enum.h"

namespace orvela::bridges {

enum class AudioSampleFormat { pcm16 };
enum class AudioChannelLayout { mono };
// The names list of LocalEnum below is indexed by the member's underlying value, so its order must
// match this declaration: toString(AudioPlayerState::stopping) reads index 3 and gives
// "AudioPlayerState.stopping".
enum class AudioPlayerState { idle, starting, started, stopping };
enum class AudioRecorderState { idle, starting, started };
enum class AndroidMediaRecorderAudioSource { defaultSource };
enum class OhosAudioSourceType { mic };
enum class OhosAudioStreamUsage { music };
enum class OhosAudioVolumeMode { systemGlobal };
// The member has a trailing underscore because public is a C++ keyword; its table name is
// "public", so toString gives "OhosAudioPrivacyType.public".
enum class OhosAudioPrivacyType { public_ };
enum class AndroidAudioUsage { media, voiceCommunication };
enum class AndroidAudioContentType { music, speech };
enum class AndroidAudioFocus { gain };
enum class AVAudioSessionCategory { playback, playAndRecord };
enum class AVAudioSessionMode { defaultMode, voiceChat };
enum class AVAudioSessionRouteSharingPolicy { defaultPolicy };
enum class AVAudioSessionCategoryOption { allowBluetoothA2DP, allowBluetoothHFP, duckOthers };
enum class OhosAudioConcurrencyMode { defaultMode, mixWithOthers, pauseOthers };
enum class OhosAudioSessionScene { media };
enum class OhosBluetoothAndNearlinkPreferredRecordCategory { defaultCategory };

template <>
struct LocalEnum<AudioPlayerState> {
    static constexpr const char* typeName = "AudioPlayerState";
    static constexpr std::array names{"idle", "starting", "started", "stopping"};
};
template <>
struct LocalEnum<AudioRecorderState> {
    static constexpr const char* typeName = "AudioRecorderState";
    static constexpr std::array names{"idle", "starting", "started"};
};

ORVELA_WIRE_ENUM(AudioSampleFormat, M{AudioSampleFormat::pcm16, "pcm16", 1});
ORVELA_WIRE_ENUM(AudioChannelLayout, M{AudioChannelLayout::mono, "mono", 1});
ORVELA_WIRE_ENUM(AndroidMediaRecorderAudioSource,
                 M{AndroidMediaRecorderAudioSource::defaultSource, "defaultSource", 0});
ORVELA_WIRE_ENUM(OhosAudioSourceType, M{OhosAudioSourceType::mic, "mic", 0});
ORVELA_WIRE_ENUM(OhosAudioStreamUsage, M{OhosAudioStreamUsage::music, "music", 1});
ORVELA_WIRE_ENUM(OhosAudioVolumeMode, M{OhosAudioVolumeMode::systemGlobal, "systemGlobal", 0});
ORVELA_WIRE_ENUM(OhosAudioPrivacyType, M{OhosAudioPrivacyType::public_, "public", 0});
ORVELA_WIRE_ENUM(AndroidAudioUsage, M{AndroidAudioUsage::media, "media", 1},
                 M{AndroidAudioUsage::voiceCommunication, "voiceCommunication", 2});
// Codes do not follow declaration order here: fromWireCode<AndroidAudioContentType>(1) yields
// speech, and wireCode(music) is 2.
ORVELA_WIRE_ENUM(AndroidAudioContentType, M{AndroidAudioContentType::music, "music", 2},
                 M{AndroidAudioContentType::speech, "speech", 1});
ORVELA_WIRE_ENUM(AndroidAudioFocus, M{AndroidAudioFocus::gain, "gain", 1});
ORVELA_WIRE_ENUM(AVAudioSessionCategory, M{AVAudioSessionCategory::playback, "playback", 2},
                 M{AVAudioSessionCategory::playAndRecord, "playAndRecord", 4});
// A code that is not in a table has no member: fromWireCode<AVAudioSessionMode>(1) returns none.
ORVELA_WIRE_ENUM(AVAudioSessionMode, M{AVAudioSessionMode::defaultMode, "defaultMode", 0},
                 M{AVAudioSessionMode::voiceChat, "voiceChat", 6});
ORVELA_WIRE_ENUM(AVAudioSessionRouteSharingPolicy,
                 M{AVAudioSessionRouteSharingPolicy::defaultPolicy, "defaultPolicy", 0});
// The option codes are bit values, as the platform combines them.
ORVELA_WIRE_ENUM(AVAudioSessionCategoryOption,
                 M{AVAudioSessionCategoryOption::allowBluetoothA2DP, "allowBluetoothA2DP", 32},
                 M{AVAudioSessionCategoryOption::allowBluetoothHFP, "allowBluetoothHFP", 4},
                 M{AVAudioSessionCategoryOption::duckOthers, "duckOthers", 2});
// Codes may skip values: mixWithOthers is 1 and pauseOthers is 3, so code 2 yields none. Likewise,
// the option lookup above matches single codes only, so a combined 32 + 2 = 34 finds no member.
ORVELA_WIRE_ENUM(OhosAudioConcurrencyMode, M{OhosAudioConcurrencyMode::defaultMode, "defaultMode", 0},
                 M{OhosAudioConcurrencyMode::mixWithOthers, "mixWithOthers", 1},
                 M{OhosAudioConcurrencyMode::pauseOthers, "pauseOthers", 3});
ORVELA_WIRE_ENUM(OhosAudioSessionScene, M{OhosAudioSessionScene::media, "media", 0});
ORVELA_WIRE_ENUM(OhosBluetoothAndNearlinkPreferredRecordCategory,
                 M{OhosBluetoothAndNearlinkPreferredRecordCategory::defaultCategory, "defaultCategory", 1});

}  // namespace orvela::bridges
