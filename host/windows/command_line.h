#pragma once
// The application's entry-point arguments from the process's UTF-16 command line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::host {

// `text` in UTF-8, or nothing when it is not valid UTF-16 (an unpaired surrogate).
[[nodiscard]] std::optional<std::string> utf8FromUtf16(std::wstring_view text);

struct EntryPointArguments {
    // UTF-8, without the program name; an argument that cannot be converted is empty.
    std::vector<std::string> arguments;
    // The 1-based positions of the arguments that could not be converted.
    std::vector<int> unconvertible;
};

// Splits `commandLine` the way the C runtime does and converts every argument after the
// program name.
[[nodiscard]] EntryPointArguments entryPointArguments(const wchar_t* commandLine);

}  // namespace orvela::host
