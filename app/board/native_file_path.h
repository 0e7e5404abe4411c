#pragma once
// A std::filesystem path from UTF-16 text that keeps every character: the wide form on Windows
// (a narrow string there means the ANSI code page, which cannot hold a Chinese user folder) and
// UTF-8 elsewhere. Qt-free, so the Windows build can be checked on its own under Wine.
//
//   std::filesystem::file_size(nativeFilePath(path.toStdU16String()), error);

#include <filesystem>
#include <string>
#include <string_view>

namespace orvela::board {

[[nodiscard]] inline std::filesystem::path nativeFilePath(std::u16string_view utf16) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(utf16.begin(), utf16.end()));
#else
    return std::filesystem::path(std::u16string(utf16));
#endif
}

}  // namespace orvela::board
