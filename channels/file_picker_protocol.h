#pragma once
// The "orvela/file_picker" channel's vocabulary, shared by the application's file picker and the
// native file picker plug-in. Header-only and free of Qt.

namespace orvela::file_picker_protocol {

inline constexpr char kChannel[] = "orvela/file_picker";

// "pickImage" → null when the user cancels, else {"path", "name", "bytes"}.
inline constexpr char kPickImage[] = "pickImage";
inline constexpr char kPath[] = "path";
inline constexpr char kName[] = "name";
inline constexpr char kBytes[] = "bytes";

// Error reply codes.
inline constexpr char kErrorFileTooLarge[] = "FILE_TOO_LARGE";
inline constexpr char kErrorReadFailed[] = "READ_FAILED";

}  // namespace orvela::file_picker_protocol
