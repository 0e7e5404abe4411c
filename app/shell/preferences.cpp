/*
 * Converts one user's push-to-talk, board-pressure and audio-device settings between the
 * Preferences record, its JSON form and the text kept in the LocalStore. fromJson is the strict
 * reader: requireObject and the member readers run inside readJson, which yields its Result.
 * loadPreferences is the lenient reader: memberOr reads each member on its own, so a damaged
 * member or a non-object document falls back to defaults with a warning. savePreferences reads the
 * stored document first and lays toJson's members over it, so stored members unknown here survive.
 * Both store paths go through readStored and preferencesKey.
 */
#include "app/shell/preferences.h"

#include "app/shell/json_fields.h"
#include "app/shell/logger.h"

namespace orvela::shell {

namespace jf = json_fields;

// Built once on the first call by the function-local static and returned by reference, so
// fromJson, loadPreferences and the repository all fall back to the same member values.
const Preferences& Preferences::defaults() {
    static const Preferences value;
    return value;
}

namespace {

// The device keys are named once because toJson, fromJson, loadPreferences and the erase in
// savePreferences must spell them alike.
constexpr char kMicrophoneKey[] = "microphoneDeviceId";
constexpr char kSpeakerKey[] = "speakerDeviceId";

}  // namespace

// Device ids are appended only when non-empty, mirroring toJson, so a record that follows the
// system devices prints just its first three fields.
QString Preferences::toString() const {
    QString text =
        QStringLiteral("Preferences(physicalPttEnabled: %1, pttKeyboardKeyId: %2, boardPressureEnabled: %3")
            .arg(textOf(physicalPttEnabled), textOf(pttKeyboardKeyId), textOf(boardPressureEnabled));
    if (!microphoneDeviceId.isEmpty())
        text += QStringLiteral(", microphoneDeviceId: ") + microphoneDeviceId;
    if (!speakerDeviceId.isEmpty())
        text += QStringLiteral(", speakerDeviceId: ") + speakerDeviceId;
    return text + QLatin1Char(')');
}

// Each nullopt keeps the current member. To return a device to the system default, pass an empty
// QString, because a nullopt would keep the chosen id.
Preferences Preferences::copyWith(std::optional<bool> ptt, std::optional<std::int64_t> keyId,
                                  std::optional<bool> pressure, std::optional<QString> microphone,
                                  std::optional<QString> speaker) const {
    return Preferences{ptt.value_or(physicalPttEnabled), keyId.value_or(pttKeyboardKeyId),
                       pressure.value_or(boardPressureEnabled), microphone.value_or(microphoneDeviceId),
                       speaker.value_or(speakerDeviceId)};
}

Result<Preferences> Preferences::fromJson(const nlohmann::ordered_json& json) {
    return jf::readJson<Preferences>([&] {
        // Checked before any member is read, so a document that is not an object fails as a whole
        // rather than member by member.
        jf::requireObject(json, "Preferences");
        const Preferences& d = defaults();
        return Preferences{
            jf::optionalBool(json, "physicalPttEnabled").value_or(d.physicalPttEnabled),
            jf::optionalTruncatedInteger(json, "pttKeyboardKeyId").value_or(d.pttKeyboardKeyId),
            jf::optionalBool(json, "boardPressureEnabled").value_or(d.boardPressureEnabled),
            jf::optionalText(json, kMicrophoneKey).value_or(d.microphoneDeviceId),
            jf::optionalText(json, kSpeakerKey).value_or(d.speakerDeviceId),
        };
    });
}

// The two flags and the key id are always written, but a device id only when chosen, so a record
// with system devices yields exactly three members.
nlohmann::ordered_json Preferences::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["physicalPttEnabled"] = physicalPttEnabled;
    out["pttKeyboardKeyId"] = pttKeyboardKeyId;
    out["boardPressureEnabled"] = boardPressureEnabled;
    if (!microphoneDeviceId.isEmpty())
        out[kMicrophoneKey] = microphoneDeviceId.toStdString();
    if (!speakerDeviceId.isEmpty())
        out[kSpeakerKey] = speakerDeviceId.toStdString();
    return out;
}

// For example, user 42 gives "PREFERENCES:42", and a negative id keeps its minus sign through
// QString::number.
QString preferencesKey(std::int64_t userId) {
    return QStringLiteral("PREFERENCES:") + QString::number(userId);
}

namespace {

using Json = nlohmann::ordered_json;

// The stored document, or none when nothing is stored; text that is no JSON is an error.
QCoro::Task<Result<std::optional<Json>>> readStored(LocalStore& store, std::int64_t userId) {
    using Out = Result<std::optional<Json>>;
    // There are three outcomes: a store failure passes on as an error, no stored text gives
    // nullopt, and stored text is parsed.
    const Result<std::optional<QString>> text = co_await store.read<QString>(preferencesKey(userId));
    if (!text)
        co_return Out::error(text.error());
    // A missing key is not an error here; the caller decides whether the defaults stand in.
    if (!text.value())
        co_return Out::ok(std::nullopt);
    // Parsing runs inside readJson so that malformed text becomes an error Result instead of an
    // escaping exception.
    const Result<Json> parsed = jf::readJson<Json>([&] { return jf::parse(text.value()->toUtf8()); });
    if (!parsed)
        co_return Out::error(parsed.error());
    co_return Out::ok(parsed.value());
}

// One member read on its own: of the wrong type it takes its default, with a warning, so that
// one damaged member does not cost the others.
template <class T, class Reader>
T memberOr(const Json& object, const char* key, T fallback, std::int64_t userId, Reader reader) {
    try {
        // When the reader reports the member as absent, the fallback is used silently. Only a
        // reader's JsonFormatError reaches the catch and the warning; any other exception passes
        // on.
        return reader(object, key).value_or(fallback);
    } catch (const jf::JsonFormatError& e) {
        appLogger().warning(QStringLiteral("Preferences of user %1: %2; using the default")
                                .arg(userId)
                                .arg(QString::fromStdString(e.what())));
        return fallback;
    }
}

}  // namespace

QCoro::Task<Result<std::optional<Preferences>>> loadPreferences(LocalStore& store, std::int64_t userId) {
    using Out = Result<std::optional<Preferences>>;
    const Result<std::optional<Json>> stored = co_await readStored(store, userId);
    // Store and parse failures are logged and passed on, unlike damaged members, which are
    // repaired below.
    if (!stored) {
        appLogger().warning(QStringLiteral("Failed to read the preferences of user %1").arg(userId),
                            stored.error());
        co_return Out::error(stored.error());
    }
    // Nothing is stored, so the result is nullopt; the repository then substitutes the defaults.
    if (!stored.value())
        co_return Out::ok(std::nullopt);
    const Json& json = *stored.value();
    const Preferences& d = Preferences::defaults();
    // A valid JSON value that is not an object, such as an array, gives the full defaults as an ok
    // result rather than an error.
    if (!json.is_object()) {
        appLogger().warning(
            QStringLiteral("Preferences of user %1 are not a JSON object; using the defaults").arg(userId));
        co_return Out::ok(d);
    }
    // Each member is read independently. For example, {"physicalPttEnabled": true,
    // "pttKeyboardKeyId": "x"} gives true and the default key id 32, with one warning.
    co_return Out::ok(Preferences{
        memberOr(json, "physicalPttEnabled", d.physicalPttEnabled, userId, jf::optionalBool),
        memberOr(json, "pttKeyboardKeyId", d.pttKeyboardKeyId, userId, jf::optionalTruncatedInteger),
        memberOr(json, "boardPressureEnabled", d.boardPressureEnabled, userId, jf::optionalBool),
        memberOr(json, kMicrophoneKey, d.microphoneDeviceId, userId, jf::optionalText),
        memberOr(json, kSpeakerKey, d.speakerDeviceId, userId, jf::optionalText),
    });
}

QCoro::Task<Result<void>> savePreferences(LocalStore& store, std::int64_t userId, Preferences preferences) {
    // Members this program does not know (a newer version's) are kept; a stored document that
    // cannot be read is replaced.
    Json document = Json::object();
    // A failed read, an absent record or a non-object document leaves the empty object, so the
    // save still goes ahead and replaces what was stored.
    const Result<std::optional<Json>> stored = co_await readStored(store, userId);
    if (stored && stored.value() && stored.value()->is_object())
        document = *stored.value();
    // Following the system again removes a chosen device.
    document.erase(kMicrophoneKey);
    document.erase(kSpeakerKey);
    const Json fields = preferences.toJson();
    // Assigning member by member, rather than replacing the document, keeps the stored keys that
    // toJson does not produce.
    for (const auto& [key, value] : fields.items()) document[key] = value;
    const QString text = QString::fromStdString(document.dump());
    // The store's write result is what the caller sees; a failure in the earlier read is not
    // reported.
    co_return co_await store.write(preferencesKey(userId), LocalStore::Value(text));
}

}  // namespace orvela::shell
