#pragma once
// The "relivo" channel's vocabulary, shared by the application's update bridge and the native
// update plug-in so that both sides read the same codes. Header-only and free of Qt.

#include <cstdint>

namespace orvela::relivo_protocol {

inline constexpr char kChannel[] = "relivo";

inline constexpr char kInit[] = "init";
inline constexpr char kCheckForUpdate[] = "checkForUpdate";
inline constexpr char kOnEvent[] = "onEvent";
// The plug-in's messages, shown by the application in its own alert (native → application).
// "showUpdateOffer" answers true to download the offered version; "showUpToDate" answers null.
// An application that answers them with an error or not at all gets the plug-in's own dialogs.
inline constexpr char kShowUpdateOffer[] = "showUpdateOffer";
inline constexpr char kShowUpToDate[] = "showUpToDate";

// "init" argument keys.
inline constexpr char kVersionQueryUrl[] = "versionQueryUrl";
inline constexpr char kIosAppStoreAppId[] = "iosAppStoreAppId";
inline constexpr char kSparkleMacFeedUrl[] = "sparkleMacFeedUrl";
inline constexpr char kSparkleWinFeedUrl[] = "sparkleWinFeedUrl";
// Optional: a PEM file of extra certificate authorities that the plug-in trusts besides the
// system's, the same file the application trusts for the service. Sent only when set.
inline constexpr char kExtraCaCertificateFile[] = "extraCaCertificateFile";
// "checkForUpdate" argument key.
inline constexpr char kIsSilent[] = "isSilent";
// "onEvent" argument keys.
inline constexpr char kCode[] = "code";
inline constexpr char kVersion[] = "version";
inline constexpr char kBuildNumber[] = "buildNumber";
// "showUpdateOffer" keys besides kVersion and kBuildNumber ("showUpToDate" sends the first).
inline constexpr char kRunningVersion[] = "runningVersion";
inline constexpr char kReleaseNotes[] = "releaseNotes";  // plain text, may be empty

// Error reply codes (RelivoErrorCode).
inline constexpr char kErrorUnknown[] = "unknown";
inline constexpr char kErrorPlugin[] = "plugin_error";
inline constexpr char kErrorNetwork[] = "network_error";
inline constexpr char kErrorService[] = "service_error";

// Event codes (RelivoEventCode).
inline constexpr std::int64_t kEventUnknown = 0;
inline constexpr std::int64_t kEventNoUpdate = 1;
inline constexpr std::int64_t kEventHasUpdate = 2;
inline constexpr std::int64_t kEventDownloaded = 3;

}  // namespace orvela::relivo_protocol
