/*
 * Pins the exact textual and numeric forms that the bridge types expose. These cover enumeration
 * names written as Type.value, integer wire codes and their reverse lookup, and string and integer
 * lookups that fall back to an unknown member. They also cover the toString forms of the error
 * classes, the masking in the Huawei authorization text, and the multi-line dump of the two audio
 * session configurations. Every check compares exact strings or numbers, so a change to a member
 * name, a code or a format string fails here.
 */
#include "app/bridges/audio_session_configuration.h"
#include "app/bridges/huawei_types.h"
#include "app/bridges/permission_types.h"
#include "app/bridges/relivo_types.h"
#include "app/bridges/voxlane_exception.h"

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

// Each enumeration prints as its type name, a dot and the member name; the member public_ carries
// a trailing underscore because public is a C++ keyword, but its text form drops the underscore.
TEST(BridgeTypes, EnumerationTextForms) {
    EXPECT_EQ(toString(AudioPlayerState::stopping), QStringLiteral("AudioPlayerState.stopping"));
    EXPECT_EQ(toString(AudioRecorderState::starting), QStringLiteral("AudioRecorderState.starting"));
    EXPECT_EQ(toString(OhosAudioPrivacyType::public_), QStringLiteral("OhosAudioPrivacyType.public"));
    EXPECT_EQ(toString(AVAudioSessionCategoryOption::duckOthers),
              QStringLiteral("AVAudioSessionCategoryOption.duckOthers"));
    EXPECT_EQ(toString(Permission::microphone), QStringLiteral("Permission.microphone"));
    EXPECT_EQ(toString(PermissionStatus::permanentlyDenied),
              QStringLiteral("PermissionStatus.permanentlyDenied"));
    EXPECT_EQ(toString(RelivoErrorCode::networkError), QStringLiteral("RelivoErrorCode.networkError"));
    EXPECT_EQ(toString(RelivoEventCode::hasUpdate), QStringLiteral("RelivoEventCode.hasUpdate"));
    EXPECT_EQ(toString(LoginWithHuaweiErrorCode::userCancel),
              QStringLiteral("LoginWithHuaweiErrorCode.userCancel"));
}

// Wire codes are the integers sent over the channels, so each one here is fixed; the microphone
// permission is code 7, which the permission bridge tests also expect in the encoded calls.
TEST(BridgeTypes, FixedWireCodes) {
    EXPECT_EQ(wireCode(AudioSampleFormat::pcm16), 1);
    EXPECT_EQ(wireCode(AudioChannelLayout::mono), 1);
    EXPECT_EQ(wireCode(OhosAudioStreamUsage::music), 1);
    EXPECT_EQ(wireCode(OhosAudioVolumeMode::systemGlobal), 0);
    EXPECT_EQ(wireCode(AndroidAudioFocus::gain), 1);
    EXPECT_EQ(wireCode(OhosBluetoothAndNearlinkPreferredRecordCategory::defaultCategory), 1);
    EXPECT_EQ(wireCode(Permission::microphone), 7);
    // Every PermissionStatus with its code, 0 through 5, checked in both directions so wireCode
    // and fromWireCode stay inverse.
    const std::pair<PermissionStatus, int> statuses[] = {{PermissionStatus::denied, 0},
                                                         {PermissionStatus::granted, 1},
                                                         {PermissionStatus::restricted, 2},
                                                         {PermissionStatus::limited, 3},
                                                         {PermissionStatus::permanentlyDenied, 4},
                                                         {PermissionStatus::provisional, 5}};
    for (const auto& [status, code] : statuses) {
        EXPECT_EQ(wireCode(status), code);
        EXPECT_EQ(fromWireCode<PermissionStatus>(code), status);
    }
    // One past the last status code yields std::nullopt rather than a fallback member.
    EXPECT_EQ(fromWireCode<PermissionStatus>(6), std::nullopt);
    EXPECT_EQ(fromWireCode<Permission>(7), Permission::microphone);
}

// Error text lookups match the snake_case code exactly, so the upper-case spelling is not
// recognised and falls back to unknown; event code 99 falls back to unknown in the same way.
TEST(BridgeTypes, RelivoLookupsFallBackToUnknown) {
    EXPECT_EQ(relivoErrorCodeFrom(QStringLiteral("network_error")), RelivoErrorCode::networkError);
    EXPECT_EQ(relivoErrorCodeFrom(QStringLiteral("plugin_error")), RelivoErrorCode::pluginError);
    EXPECT_EQ(relivoErrorCodeFrom(QStringLiteral("NETWORK_ERROR")), RelivoErrorCode::unknown);
    EXPECT_EQ(relivoEventCodeFrom(3), RelivoEventCode::downloaded);
    EXPECT_EQ(relivoEventCodeFrom(99), RelivoEventCode::unknown);
    // Round trip over these four codes: textCode gives the string that relivoErrorCodeFrom maps
    // back, including unknown itself.
    for (const auto code : {RelivoErrorCode::unknown, RelivoErrorCode::pluginError,
                            RelivoErrorCode::networkError, RelivoErrorCode::serviceError}) {
        EXPECT_EQ(relivoErrorCodeFrom(textCode(code)), code);
    }
}

// Absent optional parts print as null, while an empty QString message prints as nothing after the
// colon.
TEST(BridgeTypes, ErrorTextForms) {
    EXPECT_EQ(VoxlaneException(QStringLiteral("INVALID_STATE"),
                               QStringLiteral("AudioPlayer is already started or stopped"))
                  .toString(),
              QStringLiteral("VoxlaneException(INVALID_STATE): AudioPlayer is already started or stopped"));
    EXPECT_EQ(VoxlaneException(QStringLiteral("E"), QString()).toString(),
              QStringLiteral("VoxlaneException(E): "));
    EXPECT_EQ(PermissionError(QStringLiteral("busy"), std::nullopt, std::nullopt).toString(),
              QStringLiteral("PermissionError: busy, null, null"));
    EXPECT_EQ(
        PermissionError(QStringLiteral("busy"), QStringLiteral("again"), QStringLiteral("{a: 1}")).toString(),
        QStringLiteral("PermissionError: busy, again, {a: 1}"));
    EXPECT_EQ(RelivoError(RelivoErrorCode::serviceError, QStringLiteral("503")).toString(),
              QStringLiteral("RelivoError{code: RelivoErrorCode.serviceError, message: 503}"));
    EXPECT_EQ(RelivoError(RelivoErrorCode::unknown, std::nullopt).toString(),
              QStringLiteral("RelivoError{code: RelivoErrorCode.unknown, message: null}"));
    EXPECT_EQ(
        LoginWithHuaweiException(LoginWithHuaweiErrorCode::forbidden, QStringLiteral("no")).toString(),
        QStringLiteral("LoginWithHuaweiException(code: LoginWithHuaweiErrorCode.forbidden, message: no)"));
    // StateError prints with the "Bad state: " prefix; the permission bridge tests expect this
    // text when a status code has no member.
    EXPECT_EQ(StateError(QStringLiteral("No element")).toString(), QStringLiteral("Bad state: No element"));
}

TEST(BridgeTypes, HuaweiCodesAndMaskedAuthorization) {
    // Huawei error codes match upper-case text, unlike the Relivo ones, and any unmatched text
    // becomes unknown.
    EXPECT_EQ(loginWithHuaweiErrorCodeFrom(QStringLiteral("USER_CANCEL")),
              LoginWithHuaweiErrorCode::userCancel);
    EXPECT_EQ(loginWithHuaweiErrorCodeFrom(QStringLiteral("whatever")), LoginWithHuaweiErrorCode::unknown);
    // The authorization code and token must not appear in toString; only their absence is checked,
    // not the masked form.
    const HuaweiAuthorization auth{QStringLiteral("code-123"), QStringLiteral("tok"), QStringLiteral("o"),
                                   std::nullopt};
    EXPECT_FALSE(auth.toString().contains(QStringLiteral("code-123")));
    EXPECT_FALSE(auth.toString().contains(QStringLiteral("tok")));
}

TEST(BridgeTypes, SessionConfigurationTextForms) {
    // The default dump puts one field per line with a two-space indent and a trailing comma even
    // after the last field. It ends with a closing parenthesis and a newline. Unset optional
    // fields print null, nested attributes print in braces, and enumerations print in their
    // Type.value form.
    EXPECT_EQ(AudioSessionConfiguration::defaultConfiguration().toString(),
              QStringLiteral("AudioSessionConfiguration(\n"
                             "  avAudioSessionCategory: 2,\n"
                             "  avAudioSessionMode: 0,\n"
                             "  avAudioSessionRouteSharingPolicy: 0,\n"
                             "  avAudioSessionCategoryOptions: null,\n"
                             "  avAudioSessionNotifyOthersOnDeactivation: true,\n"
                             "  androidAudioAttributes: {contentType: 2, usage: 1},\n"
                             "  androidAcceptsDelayedFocusGain: false,\n"
                             "  androidAudioFocusGain: 1,\n"
                             "  androidForceDucking: null,\n"
                             "  androidPauseWhenDucked: null,\n"
                             "  ohosAudioSessionStrategy: {concurrencyMode: 0},\n"
                             "  ohosAudioSessionScene: OhosAudioSessionScene.media,\n"
                             "  ohosBluetoothAndNearlinkPreferredRecordCategory: "
                             "OhosBluetoothAndNearlinkPreferredRecordCategory.defaultCategory,\n"
                             "  ohosEnableMuteSuggestionWhenMixWithOthers: false,\n"
                             ")\n"));
    // The voice preset is checked by fragments: category 4, options listed in the order 32, 4, 2,
    // content type and usage swapped relative to the default, a null delayed-focus flag and
    // concurrency mode 3.
    const QString voice = AudioSessionConfiguration::voiceConfiguration().toString();
    EXPECT_TRUE(voice.contains(QStringLiteral("  avAudioSessionCategory: 4,\n")));
    EXPECT_TRUE(voice.contains(QStringLiteral("  avAudioSessionCategoryOptions: [32, 4, 2],\n")));
    EXPECT_TRUE(voice.contains(QStringLiteral("  androidAudioAttributes: {contentType: 1, usage: 2},\n")));
    EXPECT_TRUE(voice.contains(QStringLiteral("  androidAcceptsDelayedFocusGain: null,\n")));
    EXPECT_TRUE(voice.contains(QStringLiteral("  ohosAudioSessionStrategy: {concurrencyMode: 3},\n")));
    // The two presets must also compare unequal through operator!=.
    EXPECT_NE(AudioSessionConfiguration::voiceConfiguration(),
              AudioSessionConfiguration::defaultConfiguration());
}

}  // namespace
}  // namespace orvela::bridges
