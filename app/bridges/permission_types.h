/*
 * Declares the permission and status enumerations, binds each member to a name and an integer code
 * through ORVELA_WIRE_ENUM, and defines the failures the permission bridge returns. The bridge
 * encodes members with wireCode and decodes replies with fromWireCode. The codes in these tables
 * are what crosses the channel. allowsUse decides, for the readiness check, whether a status lets
 * recording start.
 */
#pragma once
// The permission bridge's enumerations and error. Codes cross the "permora" channel; the
// microphone's code and the status codes are shared with the native plug-in (permora_protocol.h).

#include "app/bridges/wire_enum.h"
#include "app/shell/failure.h"
#include "channels/permora_protocol.h"

#include <QString>

#include <optional>

namespace orvela::bridges {

// Each member needs a row in the wire table below, with a code that the plug-in uses, before it
// can be sent or decoded.
enum class Permission {
    camera,
    contacts,
    location,
    locationAlways,
    locationWhenInUse,
    mediaLibrary,
    microphone,
    phone,
    photos,
    photosAddOnly,
    reminders,
    sensors,
    sms,
    speech,
    storage,
    ignoreBatteryOptimizations,
    notification,
    accessMediaLocation,
    activityRecognition,
    bluetooth,
    manageExternalStorage,
    systemAlertWindow,
    requestInstallPackages,
    appTrackingTransparency,
    criticalAlerts,
    accessNotificationPolicy,
    bluetoothScan,
    bluetoothAdvertise,
    bluetoothConnect,
    nearbyWifiDevices,
    videos,
    audio,
    scheduleExactAlarms,
    sensorAlways,
    calendarWriteOnly,
    calendarFullAccess,
    assistant,
    backgroundRefresh,
    readPasteboard,
    // Has code 40 in the table, so a reply naming that code decodes to unknown instead of failing
    // with a StateError.
    unknown
};

// The codes in the table below come from the protocol header, not from this declaration order.
enum class PermissionStatus { denied, granted, restricted, limited, permanentlyDenied, provisional };

// Permission codes count from 1 in declaration order, which puts the microphone at 7.
ORVELA_WIRE_ENUM(
    Permission, M{Permission::camera, "camera", 1}, M{Permission::contacts, "contacts", 2},
    M{Permission::location, "location", 3}, M{Permission::locationAlways, "locationAlways", 4},
    M{Permission::locationWhenInUse, "locationWhenInUse", 5}, M{Permission::mediaLibrary, "mediaLibrary", 6},
    M{Permission::microphone, "microphone", permora_protocol::kMicrophone}, M{Permission::phone, "phone", 8},
    M{Permission::photos, "photos", 9}, M{Permission::photosAddOnly, "photosAddOnly", 10},
    M{Permission::reminders, "reminders", 11}, M{Permission::sensors, "sensors", 12},
    M{Permission::sms, "sms", 13}, M{Permission::speech, "speech", 14}, M{Permission::storage, "storage", 15},
    M{Permission::ignoreBatteryOptimizations, "ignoreBatteryOptimizations", 16},
    M{Permission::notification, "notification", 17},
    M{Permission::accessMediaLocation, "accessMediaLocation", 18},
    M{Permission::activityRecognition, "activityRecognition", 19}, M{Permission::bluetooth, "bluetooth", 20},
    M{Permission::manageExternalStorage, "manageExternalStorage", 21},
    M{Permission::systemAlertWindow, "systemAlertWindow", 22},
    M{Permission::requestInstallPackages, "requestInstallPackages", 23},
    M{Permission::appTrackingTransparency, "appTrackingTransparency", 24},
    M{Permission::criticalAlerts, "criticalAlerts", 25},
    M{Permission::accessNotificationPolicy, "accessNotificationPolicy", 26},
    M{Permission::bluetoothScan, "bluetoothScan", 27},
    M{Permission::bluetoothAdvertise, "bluetoothAdvertise", 28},
    M{Permission::bluetoothConnect, "bluetoothConnect", 29},
    M{Permission::nearbyWifiDevices, "nearbyWifiDevices", 30}, M{Permission::videos, "videos", 31},
    M{Permission::audio, "audio", 32}, M{Permission::scheduleExactAlarms, "scheduleExactAlarms", 33},
    M{Permission::sensorAlways, "sensorAlways", 34},
    M{Permission::calendarWriteOnly, "calendarWriteOnly", 35},
    M{Permission::calendarFullAccess, "calendarFullAccess", 36}, M{Permission::assistant, "assistant", 37},
    M{Permission::backgroundRefresh, "backgroundRefresh", 38},
    M{Permission::readPasteboard, "readPasteboard", 39}, M{Permission::unknown, "unknown", 40});

// One row for each of the six statuses; a reply code outside them decodes to nothing, and the
// bridge then fails with a StateError.
ORVELA_WIRE_ENUM(PermissionStatus, M{PermissionStatus::denied, "denied", permora_protocol::kDenied},
                 M{PermissionStatus::granted, "granted", permora_protocol::kGranted},
                 M{PermissionStatus::restricted, "restricted", permora_protocol::kRestricted},
                 M{PermissionStatus::limited, "limited", permora_protocol::kLimited},
                 M{PermissionStatus::permanentlyDenied, "permanentlyDenied",
                   permora_protocol::kPermanentlyDenied},
                 M{PermissionStatus::provisional, "provisional", permora_protocol::kProvisional});

// Whether the microphone may be used with this status.
[[nodiscard]] constexpr bool allowsUse(PermissionStatus status) {
    // True for three of the six statuses; denied, restricted and permanentlyDenied all block use.
    return status == PermissionStatus::granted || status == PermissionStatus::limited ||
           status == PermissionStatus::provisional;
}

// An error reply of the permission plug-in. `details` holds the text form of the reply's details.
class PermissionError final : public Failure {
public:
    // The code is required; message and details stay empty when the plug-in sent none.
    PermissionError(QString code, std::optional<QString> message, std::optional<QString> details)
        : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}

    [[nodiscard]] const QString& code() const { return code_; }
    [[nodiscard]] const std::optional<QString>& message() const { return message_; }
    [[nodiscard]] const std::optional<QString>& details() const { return details_; }
    // Empty optionals print as "null". Example: code "E1", no message and details "x" give
    // "PermissionError: E1, null, x".
    [[nodiscard]] QString toString() const override {
        return QStringLiteral("PermissionError: ") + code_ + QStringLiteral(", ") +
               message_.value_or(QStringLiteral("null")) + QStringLiteral(", ") +
               details_.value_or(QStringLiteral("null"));
    }

private:
    // The plug-in's error code text.
    QString code_;
    std::optional<QString> message_;
    // Details already converted to text; the type of the original value is not kept.
    std::optional<QString> details_;
};

// A lookup that found nothing: the reply named a code that no member has.
class StateError final : public Failure {
public:
    // The permission bridge builds it with the message "No element".
    explicit StateError(QString message) : message_(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return message_; }
    // Example: the message "No element" prints as "Bad state: No element".
    [[nodiscard]] QString toString() const override { return QStringLiteral("Bad state: ") + message_; }

private:
    QString message_;
};

}  // namespace orvela::bridges
