#pragma once
// One user's settings for push-to-talk and the board pen, stored as JSON text under
// "PREFERENCES:" + user id in the LocalStore.

#include "app/shell/local_store.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvela::shell {

struct Preferences {
    Preferences() = default;
    Preferences(bool physicalPttEnabled, std::int64_t pttKeyboardKeyId, bool boardPressureEnabled,
                QString microphoneDeviceId = {}, QString speakerDeviceId = {})
        : physicalPttEnabled(physicalPttEnabled),
          pttKeyboardKeyId(pttKeyboardKeyId),
          boardPressureEnabled(boardPressureEnabled),
          microphoneDeviceId(std::move(microphoneDeviceId)),
          speakerDeviceId(std::move(speakerDeviceId)) {}

    bool physicalPttEnabled = false;
    // Logical key id of the push-to-talk key; 32 is Space.
    std::int64_t pttKeyboardKeyId = 32;
    bool boardPressureEnabled = false;
    // The sound server's ids of the chosen microphone and speaker; empty follows the system's
    // default. Stored only when chosen, so records of earlier versions read and write unchanged.
    QString microphoneDeviceId;
    QString speakerDeviceId;

    // The defaults record (false, 32, false, system devices).
    [[nodiscard]] static const Preferences& defaults();

    bool operator==(const Preferences&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("Preferences"); }
    [[nodiscard]] QString toString() const;
    [[nodiscard]] Preferences copyWith(std::optional<bool> physicalPttEnabled = std::nullopt,
                                       std::optional<std::int64_t> pttKeyboardKeyId = std::nullopt,
                                       std::optional<bool> boardPressureEnabled = std::nullopt,
                                       std::optional<QString> microphoneDeviceId = std::nullopt,
                                       std::optional<QString> speakerDeviceId = std::nullopt) const;

    // Missing or null members take their defaults; the key id may be any number (truncated).
    [[nodiscard]] static Result<Preferences> fromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
};

// "PREFERENCES:" + the decimal user id.
[[nodiscard]] QString preferencesKey(std::int64_t userId);

// The stored record of a user, or none; text that is no JSON is an error (and a warning line).
// A member of the wrong type, or a document that is no object, gives the defaults with a
// warning. Saving keeps the stored members this program does not know.
QCoro::Task<Result<std::optional<Preferences>>> loadPreferences(LocalStore& store, std::int64_t userId);
QCoro::Task<Result<void>> savePreferences(LocalStore& store, std::int64_t userId, Preferences preferences);

}  // namespace orvela::shell
