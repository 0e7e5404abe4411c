#include "tests/host/windows/test_log.h"

#include <windows.h>

namespace orvela::testing {

void record(const std::string& line) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ORVELA_TEST_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    // Opened per line so that every module's lines land in the order they happened.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace orvela::testing
