#pragma once
// The pieces of the diagnostic report's text that are pure functions: the time line, masked
// credentials, the preferences map and snapshot sizes.
//
//   reportTime(QDateTime(...), 250)        // "2024-05-01 09:30:00.000250"
//   maskCredential(token)                  // "******" and at most the last 8 characters
//   snapshotSize(2048)                     // "2.000"

#include "app/bridges/audio_device.h"
#include "app/shell/preferences.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace orvela::settings {

// "yyyy-MM-dd HH:mm:ss.zzz" of `local`, followed by three digits of `microseconds` (0..999) when
// they are not zero.
[[nodiscard]] QString reportTime(const QDateTime& local, int microseconds);
// The local time of `when` written as above.
[[nodiscard]] QString reportTime(std::chrono::system_clock::time_point when);

// A client id or token as the report shows it: "******" followed by the value's last characters,
// at most 8 of them and never more than half of the value, so that no value shows whole (one of 8
// characters or fewer shows 4 or fewer). Absent prints "null".
[[nodiscard]] QString maskCredential(const std::optional<QString>& value);

// "{physicalPttEnabled: false, pttKeyboardKeyId: 32, boardPressureEnabled: false}"
[[nodiscard]] QString preferencesMapText(const shell::Preferences& preferences);

// The device section: the choice of each kind ("跟随系统", or the device's description and id,
// "未连接" while absent), then the devices of each kind with the system's default marked:
//   "麦克风选择: 跟随系统\n扬声器选择: Speaker (sink_1)\n麦克风列表: \n  Mic (source_1) [系统默认]\n..."
// Without a list only the choice is written.
[[nodiscard]] QString audioDevicesText(const std::optional<bridges::AudioDeviceList>& devices,
                                       const QString& microphoneDeviceId, const QString& speakerDeviceId);

// The length in characters divided by 1024, with exactly three decimals.
[[nodiscard]] QString snapshotSize(qsizetype characters);

}  // namespace orvela::settings
