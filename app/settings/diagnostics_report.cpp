/*
 * Formats the report's text pieces as pure functions: times with microsecond precision, masked
 * credentials, the preferences map, the audio device section and snapshot sizes. Each builds a new
 * QString from its arguments alone, and none keeps state.
 */
#include "app/settings/diagnostics_report.h"

#include <algorithm>

namespace orvela::settings {

namespace {

constexpr qsizetype kShownCredentialTail = 8;

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QString reportTime(const QDateTime& local, int microseconds) {
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (microseconds != 0)
        text += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return text;
}

QString reportTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<std::chrono::microseconds>(when.time_since_epoch());
    // floor rounds toward negative infinity, so the remainder stays between 0 and 999 even before
    // the epoch; 1,000,250 µs gives 1000 ms and 250.
    const auto millis = floor<milliseconds>(sinceEpoch);
    const auto micros = static_cast<int>((sinceEpoch - millis).count());
    return reportTime(QDateTime::fromMSecsSinceEpoch(millis.count(), Qt::LocalTime), micros);
}

QString maskCredential(const std::optional<QString>& value) {
    if (!value)
        return QStringLiteral("null");
    // A short value would otherwise show whole, and a value just over 8 characters nearly so.
    const qsizetype shown = std::min(kShownCredentialTail, value->size() / 2);
    return QStringLiteral("******") + value->right(shown);
}

QString preferencesMapText(const shell::Preferences& preferences) {
    return QStringLiteral("{physicalPttEnabled: %1, pttKeyboardKeyId: %2, boardPressureEnabled: %3}")
        .arg(boolText(preferences.physicalPttEnabled), QString::number(preferences.pttKeyboardKeyId),
             boolText(preferences.boardPressureEnabled));
}

QString audioDevicesText(const std::optional<bridges::AudioDeviceList>& devices,
                         const QString& microphoneDeviceId, const QString& speakerDeviceId) {
    using bridges::AudioDeviceKind;
    const auto deviceText = [](const bridges::AudioDevice& device) {
        return device.description + QStringLiteral(" (") + device.id + QLatin1Char(')');
    };
    const auto choiceText = [&](AudioDeviceKind kind, const QString& id) {
        if (id.isEmpty())
            return QStringLiteral("跟随系统");
        // Without a device list, or when the id is not found, the stored id is shown with the 未连接
        // marker.
        const std::optional<bridges::AudioDevice> device = devices ? devices->find(kind, id) : std::nullopt;
        return device ? deviceText(*device) : id + QStringLiteral(" (未连接)");
    };
    QString text = QStringLiteral("麦克风选择: ") + choiceText(AudioDeviceKind::input, microphoneDeviceId) +
                   QStringLiteral("\n扬声器选择: ") + choiceText(AudioDeviceKind::output, speakerDeviceId) +
                   QStringLiteral("\n");
    if (!devices)
        return text;
    for (const auto& [kind, title] : {std::pair{AudioDeviceKind::input, QStringLiteral("麦克风列表: \n")},
                                      std::pair{AudioDeviceKind::output, QStringLiteral("扬声器列表: \n")}}) {
        text += title;
        for (const bridges::AudioDevice& device : devices->of(kind)) {
            text += QStringLiteral("  ") + deviceText(device) +
                    (device.isDefault ? QStringLiteral(" [系统默认]") : QString()) + QStringLiteral("\n");
        }
    }
    return text;
}

QString snapshotSize(qsizetype characters) {
    // This counts characters, not bytes: 1536 gives "1.500".
    return QString::number(static_cast<double>(characters) / 1024.0, 'f', 3);
}

}  // namespace orvela::settings
