#pragma once
// The "com.mavrin.voxlane/..." channels' vocabulary, shared by the application's audio bridges
// and the native audio plug-in. Header-only and free of Qt.

namespace orvela::voxlane_protocol {

inline constexpr char kAudioPlayerChannel[] = "com.mavrin.voxlane/audio_player";
inline constexpr char kAudioRecorderChannel[] = "com.mavrin.voxlane/audio_recorder";
inline constexpr char kWindowsAudioManagerChannel[] = "com.mavrin.voxlane/windows_audio_manager";
// The sound devices: their list, the user's choice and their changes.
inline constexpr char kAudioDevicesChannel[] = "com.mavrin.voxlane/audio_devices";

// Methods the application calls on the player and the recorder.
inline constexpr char kStart[] = "start";
inline constexpr char kStop[] = "stop";
inline constexpr char kWriteData[] = "writeData";
inline constexpr char kWriteDone[] = "writeDone";
// Methods the plug-in calls back.
inline constexpr char kOnFrameProgress[] = "onFrameProgress";
inline constexpr char kOnDataCaptured[] = "onDataCaptured";

// The devices channel. "listDevices" answers, and "onDevicesChanged" carries, a map
// {"inputs": [device...], "outputs": [device...]} where a device is
// {"id": text, "description": text, "isDefault": bool}. "selectDevices" takes
// {"input": id, "output": id}, an empty id following the system's default; streams opened from
// then on use the choice, or the default while the chosen device is absent.
inline constexpr char kListDevices[] = "listDevices";
inline constexpr char kSelectDevices[] = "selectDevices";
inline constexpr char kOnDevicesChanged[] = "onDevicesChanged";
inline constexpr char kInputs[] = "inputs";
inline constexpr char kOutputs[] = "outputs";
inline constexpr char kDescription[] = "description";
inline constexpr char kIsDefault[] = "isDefault";
inline constexpr char kInput[] = "input";
inline constexpr char kOutput[] = "output";

// Argument keys.
inline constexpr char kId[] = "id";
inline constexpr char kData[] = "data";
inline constexpr char kFramePosition[] = "framePosition";
inline constexpr char kSampleFormat[] = "sampleFormat";
inline constexpr char kSampleRate[] = "sampleRate";
inline constexpr char kChannelCount[] = "channelCount";
inline constexpr char kChannelLayout[] = "channelLayout";
inline constexpr char kBufferSize[] = "bufferSize";

// Error reply codes.
inline constexpr char kDeviceUnavailable[] = "DEVICE_UNAVAILABLE";
inline constexpr char kStreamFailed[] = "STREAM_FAILED";
inline constexpr char kNotStarted[] = "NOT_STARTED";
inline constexpr char kBadArguments[] = "BAD_ARGUMENTS";

}  // namespace orvela::voxlane_protocol
