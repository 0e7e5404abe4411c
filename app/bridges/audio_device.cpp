/*
 * Reads the audio plug-in's device report into an AudioDeviceList. fromWire takes the top map,
 * devicesFrom turns each list of maps into AudioDevice entries, and textMember pulls string
 * fields, treating an absent or wrongly typed member as empty. Lookups by kind and id then scan
 * the chosen list in order.
 */
#include "app/bridges/audio_device.h"

#include "channels/voxlane_protocol.h"

#include <algorithm>

namespace orvela::bridges {

namespace wire = voxlane_protocol;

namespace {

// An absent key and a non-string value both give an empty QString, so callers cannot tell them
// apart.
QString textMember(const codec::EncodableMap& map, const char* key) {
    const auto* value = map.find(key);
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? QString::fromStdString(*text) : QString();
}

QList<AudioDevice> devicesFrom(const codec::EncodableMap& map, const char* key) {
    QList<AudioDevice> devices;
    const auto* value = map.find(key);
    const auto* list = value ? value->getIf<codec::EncodableList>() : nullptr;
    if (!list)
        return devices;
    for (const codec::EncodableValue& item : *list) {
        const auto* device = item.getIf<codec::EncodableMap>();
        if (!device)
            continue;
        AudioDevice d{textMember(*device, wire::kId), textMember(*device, wire::kDescription), false};
        // A device without an id cannot be chosen, so it is dropped; a missing description falls
        // back to the id.
        if (d.id.isEmpty())
            continue;
        if (d.description.isEmpty())
            d.description = d.id;
        const auto* isDefault = device->find(wire::kIsDefault);
        const auto* flag = isDefault ? isDefault->getIf<bool>() : nullptr;
        // Only a bool true marks the default; a missing or non-bool flag leaves it false.
        d.isDefault = flag && *flag;
        devices.push_back(std::move(d));
    }
    return devices;
}

}  // namespace

bool AudioDeviceList::has(AudioDeviceKind kind, const QString& id) const {
    return find(kind, id).has_value();
}

// Returns the first match, so with duplicate ids a later entry is never found.
std::optional<AudioDevice> AudioDeviceList::find(AudioDeviceKind kind, const QString& id) const {
    const QList<AudioDevice>& devices = of(kind);
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == id; });
    if (found == devices.end())
        return std::nullopt;
    return *found;
}

AudioDeviceList AudioDeviceList::fromWire(const codec::EncodableValue& value) {
    const auto* map = value.getIf<codec::EncodableMap>();
    if (!map)
        return {};
    return AudioDeviceList{devicesFrom(*map, wire::kInputs), devicesFrom(*map, wire::kOutputs)};
}

}  // namespace orvela::bridges
