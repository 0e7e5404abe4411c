#pragma once
// The "orvela/url_launcher" channel's vocabulary, shared by the application's URL launcher and
// the native URL launcher plug-in. Header-only and free of Qt.

namespace orvela::url_launcher_protocol {

inline constexpr char kChannel[] = "orvela/url_launcher";

// "launch" {"url": text} → whether the address was handed over.
inline constexpr char kLaunch[] = "launch";
inline constexpr char kUrl[] = "url";

// Error reply code for an address that is not http, https or mailto.
inline constexpr char kErrorInvalidUrl[] = "INVALID_URL";

}  // namespace orvela::url_launcher_protocol
