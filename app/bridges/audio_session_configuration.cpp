/*
 * Builds the text forms of the audio session configuration and its voice preset. Small helpers
 * render enum members as decimal wire codes and booleans as "true", "false" or "null". The two
 * nested records render their own brace maps. `mapEntries` gathers one key and value pair per
 * field in declaration order, and `toString` prints those pairs one per line. `voiceConfiguration`
 * starts from the defaults and overrides only the fields it sets.
 */
#include "app/bridges/audio_session_configuration.h"

#include <QStringList>

namespace orvela::bridges {
namespace {

template <class E>
QString codeText(E value) {
    // Relies on a `wireCode` overload for each enum type passed in; the text is the decimal code.
    return QString::number(wireCode(value));
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString optionalBoolText(const std::optional<bool>& value) {
    // An unset optional prints as "null", which stays distinct from "false".
    return value ? boolText(*value) : QStringLiteral("null");
}

}  // namespace

QString AndroidAudioAttributes::mapText() const {
    QStringList entries;
    // When `contentType` is unset, its entry is left out entirely rather than written as null.
    if (contentType)
        entries << QStringLiteral("contentType: ") + codeText(*contentType);
    entries << QStringLiteral("usage: ") + codeText(usage);
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString OhosAudioSessionStrategy::mapText() const {
    return QStringLiteral("{concurrencyMode: ") + codeText(concurrencyMode) + QLatin1Char('}');
}

AudioSessionConfiguration AudioSessionConfiguration::voiceConfiguration() {
    // Starts from the defaults, so fields not set below keep them, e.g. the route sharing policy,
    // notify-on-deactivation true and the focus gain.
    AudioSessionConfiguration c;
    c.avAudioSessionCategory = AVAudioSessionCategory::playAndRecord;
    c.avAudioSessionMode = AVAudioSessionMode::voiceChat;
    c.avAudioSessionCategoryOptions =
        QList{AVAudioSessionCategoryOption::allowBluetoothA2DP,
              AVAudioSessionCategoryOption::allowBluetoothHFP, AVAudioSessionCategoryOption::duckOthers};
    c.androidAudioAttributes = {AndroidAudioContentType::speech, AndroidAudioUsage::voiceCommunication};
    // The default is false; this preset sets it to unset instead, so `mapEntries` prints "null"
    // here.
    c.androidAcceptsDelayedFocusGain = std::nullopt;
    c.ohosAudioSessionStrategy = {OhosAudioConcurrencyMode::pauseOthers};
    return c;
}

QList<std::pair<QString, QString>> AudioSessionConfiguration::mapEntries() const {
    // Unset options print as "null"; a set but empty list prints as "[]".
    QString options = QStringLiteral("null");
    if (avAudioSessionCategoryOptions) {
        QStringList codes;
        // Codes keep list order and are joined with ", ", so two options give "[c1, c2]" with
        // their wire codes.
        for (const auto option : *avAudioSessionCategoryOptions) codes << codeText(option);
        options = QLatin1Char('[') + codes.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // The scene and record category use `bridges::toString` (member text) rather than numeric
    // codes like the other fields.
    return {
        {QStringLiteral("avAudioSessionCategory"), codeText(avAudioSessionCategory)},
        {QStringLiteral("avAudioSessionMode"), codeText(avAudioSessionMode)},
        {QStringLiteral("avAudioSessionRouteSharingPolicy"), codeText(avAudioSessionRouteSharingPolicy)},
        {QStringLiteral("avAudioSessionCategoryOptions"), options},
        {QStringLiteral("avAudioSessionNotifyOthersOnDeactivation"),
         boolText(avAudioSessionNotifyOthersOnDeactivation)},
        {QStringLiteral("androidAudioAttributes"), androidAudioAttributes.mapText()},
        {QStringLiteral("androidAcceptsDelayedFocusGain"), optionalBoolText(androidAcceptsDelayedFocusGain)},
        {QStringLiteral("androidAudioFocusGain"), codeText(androidAudioFocusGain)},
        {QStringLiteral("androidForceDucking"), optionalBoolText(androidForceDucking)},
        {QStringLiteral("androidPauseWhenDucked"), optionalBoolText(androidPauseWhenDucked)},
        {QStringLiteral("ohosAudioSessionStrategy"), ohosAudioSessionStrategy.mapText()},
        {QStringLiteral("ohosAudioSessionScene"), bridges::toString(ohosAudioSessionScene)},
        {QStringLiteral("ohosBluetoothAndNearlinkPreferredRecordCategory"),
         bridges::toString(ohosBluetoothAndNearlinkPreferredRecordCategory)},
        {QStringLiteral("ohosEnableMuteSuggestionWhenMixWithOthers"),
         boolText(ohosEnableMuteSuggestionWhenMixWithOthers)},
    };
}

QString AudioSessionConfiguration::toString() const {
    QString text = QStringLiteral("AudioSessionConfiguration(\n");
    for (const auto& [key, value] : mapEntries())
        text += QStringLiteral("  ") + key + QStringLiteral(": ") + value + QStringLiteral(",\n");
    text += QStringLiteral(")\n");
    return text;
}

}  // namespace orvela::bridges
