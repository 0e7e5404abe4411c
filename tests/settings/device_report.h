#pragma once
// What the audio plug-in reports in the settings tests: a built-in microphone and speaker, the
// defaults, and with the headset plugged in one more of each.

#include "engine/codec/encodable_value.h"

#include <string>

namespace orvela::testing {

inline codec::EncodableValue deviceReport(bool withHeadset) {
    using codec::EncodableList;
    using codec::EncodableMap;
    const auto device = [](const char* id, const char* description, bool isDefault) {
        return codec::EncodableValue(EncodableMap{
            {"id", std::string(id)}, {"description", std::string(description)}, {"isDefault", isDefault}});
    };
    EncodableList inputs{device("mic_a", "内置麦克风", true)};
    EncodableList outputs{device("speaker_a", "内置扬声器", true)};
    if (withHeadset) {
        inputs.push_back(device("mic_b", "USB 耳机麦克风", false));
        outputs.push_back(device("speaker_b", "USB 耳机", false));
    }
    return codec::EncodableValue(EncodableMap{{"inputs", inputs}, {"outputs", outputs}});
}

}  // namespace orvela::testing
