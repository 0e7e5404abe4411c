// The picture clean-up's file paths under Wine: a picture in a user folder named in Chinese is
// measured and deleted through its wide path.
#include "app/board/native_file_path.h"
#include "tests/host/windows/check.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

using orvela::board::nativeFilePath;

int wmain() {
    wchar_t temp[MAX_PATH];
    CHECK(GetTempPathW(MAX_PATH, temp) > 0);
    const std::wstring folder = std::wstring(temp) + L"小明的图片-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring file = folder + L"\\猫_1.png";
    CHECK(CreateDirectoryW(folder.c_str(), nullptr));
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(handle != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    CHECK(WriteFile(handle, "12345", 5, &written, nullptr) && written == 5);
    CloseHandle(handle);

    // The path as the store holds it: UTF-16 text.
    const std::u16string utf16(file.begin(), file.end());
    std::error_code error;
    CHECK(std::filesystem::file_size(nativeFilePath(utf16), error) == 5);
    CHECK(!error);
    CHECK(std::filesystem::remove(nativeFilePath(utf16), error));
    CHECK(!error);
    CHECK(GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryW(folder.c_str());
    return orvela::testing::checkResult();
}
