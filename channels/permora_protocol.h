#pragma once
// The "permora" channel's vocabulary, shared by the application's permission bridge and the
// native permission plug-in. Header-only and free of Qt.

#include <cstdint>

namespace orvela::permora_protocol {

inline constexpr char kChannel[] = "permora";

inline constexpr char kCheckPermissionStatus[] = "checkPermissionStatus";
inline constexpr char kRequestPermissions[] = "requestPermissions";
inline constexpr char kOpenAppSettings[] = "openAppSettings";

inline constexpr char kPermission[] = "permission";
inline constexpr char kPermissions[] = "permissions";
// The "requestPermissions" reply maps permission codes to status codes; the codec's maps have
// text keys, so each key is the decimal form of the permission code ("7").

inline constexpr std::int64_t kMicrophone = 7;

inline constexpr std::int64_t kDenied = 0;
inline constexpr std::int64_t kGranted = 1;
inline constexpr std::int64_t kRestricted = 2;
inline constexpr std::int64_t kLimited = 3;
inline constexpr std::int64_t kPermanentlyDenied = 4;
inline constexpr std::int64_t kProvisional = 5;

}  // namespace orvela::permora_protocol
