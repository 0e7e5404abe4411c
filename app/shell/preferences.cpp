#include "app/shell/preferences.h"

#include "app/shell/json_fields.h"
#include "app/shell/logger.h"

namespace orvela::shell {

namespace jf = json_fields;

const Preferences& Preferences::defaults() {
    static const Preferences value;
    return value;
}

QString Preferences::toString() const {
    return QStringLiteral(
               "Preferences(physicalPttEnabled: %1, pttKeyboardKeyId: %2, boardPressureEnabled: %3)")
        .arg(textOf(physicalPttEnabled), textOf(pttKeyboardKeyId), textOf(boardPressureEnabled));
}

Preferences Preferences::copyWith(std::optional<bool> ptt, std::optional<std::int64_t> keyId,
                                  std::optional<bool> pressure) const {
    return Preferences{ptt.value_or(physicalPttEnabled), keyId.value_or(pttKeyboardKeyId),
                       pressure.value_or(boardPressureEnabled)};
}

Result<Preferences> Preferences::fromJson(const nlohmann::ordered_json& json) {
    return jf::readJson<Preferences>([&] {
        jf::requireObject(json, "Preferences");
        const Preferences& d = defaults();
        return Preferences{
            jf::optionalBool(json, "physicalPttEnabled").value_or(d.physicalPttEnabled),
            jf::optionalTruncatedInteger(json, "pttKeyboardKeyId").value_or(d.pttKeyboardKeyId),
            jf::optionalBool(json, "boardPressureEnabled").value_or(d.boardPressureEnabled),
        };
    });
}

nlohmann::ordered_json Preferences::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["physicalPttEnabled"] = physicalPttEnabled;
    out["pttKeyboardKeyId"] = pttKeyboardKeyId;
    out["boardPressureEnabled"] = boardPressureEnabled;
    return out;
}

QString preferencesKey(std::int64_t userId) {
    return QStringLiteral("PREFERENCES:") + QString::number(userId);
}

QCoro::Task<Result<std::optional<Preferences>>> loadPreferences(LocalStore& store, std::int64_t userId) {
    using Out = Result<std::optional<Preferences>>;
    const Result<std::optional<QString>> text = co_await store.read<QString>(preferencesKey(userId));
    if (!text)
        co_return Out::error(text.error());
    if (!text.value())
        co_return Out::ok(std::nullopt);
    const Result<Preferences> parsed = jf::readJson<Preferences>([&] {
        const auto result = Preferences::fromJson(jf::parse(text.value()->toUtf8()));
        if (!result)
            throw jf::JsonFormatError(errorAs<FormatFailure>(result.error())->message());
        return result.value();
    });
    if (!parsed) {
        appLogger().warning(QStringLiteral("Failed to read the preferences of user %1").arg(userId),
                            parsed.error());
        co_return Out::error(parsed.error());
    }
    co_return Out::ok(parsed.value());
}

QCoro::Task<Result<void>> savePreferences(LocalStore& store, std::int64_t userId, Preferences preferences) {
    const QString text = QString::fromStdString(preferences.toJson().dump());
    co_return co_await store.write(preferencesKey(userId), LocalStore::Value(text));
}

}  // namespace orvela::shell
