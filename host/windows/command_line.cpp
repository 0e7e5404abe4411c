/*
 * Converts the process's UTF-16 command line into UTF-8 arguments, recording which ones failed.
 */
#include "host/windows/command_line.h"

#include <windows.h>

#include <shellapi.h>

namespace orvela::host {

std::optional<std::string> utf8FromUtf16(std::wstring_view text) {
    // Returned early because WideCharToMultiByte fails on a zero-length input.
    if (text.empty())
        return std::string();
    const int length = static_cast<int>(text.size());
    // WC_ERR_INVALID_CHARS: refuse unpaired surrogates instead of writing U+FFFD for them.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::nullopt;
    std::string converted(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, converted.data(), bytes,
                            nullptr, nullptr) != bytes) {
        return std::nullopt;
    }
    return converted;
}

EntryPointArguments entryPointArguments(const wchar_t* commandLine) {
    EntryPointArguments result;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    if (!argv)
        return result;
    for (int i = 1; i < count; ++i) {
        std::optional<std::string> argument = utf8FromUtf16(argv[i]);
        if (!argument)
            result.unconvertible.push_back(i);
        // A failed argument is pushed as empty so later arguments keep their positions; `i` is its
        // argv index, in which the program name is 0.
        result.arguments.push_back(argument.value_or(std::string()));
    }
    LocalFree(argv);
    return result;
}

}  // namespace orvela::host
