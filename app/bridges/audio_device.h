#pragma once
// The sound devices the audio plug-in reports, and the user's choice among them.

#include "engine/codec/encodable_value.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvela::bridges {

enum class AudioDeviceKind { input, output };

struct AudioDevice {
    // The sound server's name for the device.
    QString id;
    // What the user is shown.
    QString description;
    // The system's default device of its kind.
    bool isDefault = false;
    bool operator==(const AudioDevice&) const = default;
};

struct AudioDeviceList {
    QList<AudioDevice> inputs;
    QList<AudioDevice> outputs;
    bool operator==(const AudioDeviceList&) const = default;

    [[nodiscard]] const QList<AudioDevice>& of(AudioDeviceKind kind) const {
        return kind == AudioDeviceKind::input ? inputs : outputs;
    }
    [[nodiscard]] bool has(AudioDeviceKind kind, const QString& id) const;
    // The device of that kind and id, none when absent.
    [[nodiscard]] std::optional<AudioDevice> find(AudioDeviceKind kind, const QString& id) const;

    // The plug-in's map {"inputs": [...], "outputs": [...]}; members it does not hold are skipped.
    [[nodiscard]] static AudioDeviceList fromWire(const codec::EncodableValue& value);
};

// Empty ids follow the system's default.
struct AudioDeviceChoice {
    QString input;
    QString output;
    bool operator==(const AudioDeviceChoice&) const = default;

    [[nodiscard]] const QString& of(AudioDeviceKind kind) const {
        return kind == AudioDeviceKind::input ? input : output;
    }
};

}  // namespace orvela::bridges
