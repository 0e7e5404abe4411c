// Reads the resources of a built program back, as Windows and the update plug-in see them, and
// prints them as "name=value" lines (UTF-8):
//   resource_reader.exe orvela.exe
#include "plugins/relivo/update_key_resource.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The language under which the icon group and the update key resource are looked up.
constexpr WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Calls WideCharToMultiByte twice, once for the size and once to fill. With length -1 the input is
// read up to its NUL and the count includes that NUL, so it is dropped. A failed conversion gives
// size 0 and an empty string.
std::string utf8(const wchar_t* text, int length = -1) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
    if (length < 0 && !converted.empty())
        converted.pop_back();
    return converted;
}

// Uses fwrite so values with embedded NUL bytes, such as the raw key, are written in full.
void print(const std::string& name, const std::string& value) {
    std::string line = name + "=" + value + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Prints "missing" when the file has no version block. Each version DWORD is split into 16-bit
// halves, so MS 0x00010002 and LS 0x00030004 print as 1.2.3.4. Strings are read only from the
// single StringFileInfo block named in the query, and names that are absent there are skipped.
void printVersionInformation(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        print("VersionInformation", "missing");
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto* translation = static_cast<const WORD*>(value);
        char text[16];
        std::snprintf(text, sizeof(text), "%04x%04x", translation[0], translation[1]);
        print("Translation", text);
    }
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        const auto version = [](DWORD high, DWORD low) {
            return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
                   std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
        };
        print("FixedFileVersion", version(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        print("FixedProductVersion", version(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    }
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        if (VerQueryValueW(block.data(), query.c_str(), &value, &length))
            print(utf8(name), utf8(static_cast<const wchar_t*>(value)));
    }
}

// An absent resource gives an empty string, just as an empty resource does. The bytes are copied
// out, so they stay valid after FreeLibrary.
std::string resourceBytes(HMODULE module, const wchar_t* type, const wchar_t* name, WORD language) {
    HRSRC found = FindResourceExW(module, type, name, language);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Binary mode keeps "\n" from becoming "\r\n" and passes raw bytes through unchanged.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_reader <program.exe>\n");
        return 2;
    }
    const std::wstring path = argv[1];
    printVersionInformation(path);

    // Loads the program as data only, so none of its code runs but its resources can still be
    // found and loaded.
    HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        print("Module", "cannot be loaded");
        return 1;
    }
    print("IconGroup101",
          FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(101), kChinese) ? "zh-CN" : "missing");
    const HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0));
    print("Icon101Loads", icon ? "yes" : "no");

    std::string manifest =
        resourceBytes(module, RT_MANIFEST, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    // Line breaks become spaces so the whole manifest fits on one name=value line.
    for (char& c : manifest) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    print("Manifest", manifest);

    // Prints the raw resource next to the plug-in's own reading of it, so both can be compared;
    // "none" is printed when the plug-in finds no key.
    const std::string rawKey = resourceBytes(module, L"EDDSA", L"EDDSAPUB", kChinese);
    print("UpdateKeyBytes", std::to_string(rawKey.size()));
    print("UpdateKeyRaw", rawKey);
    print("UpdateKey", orvela::relivo::updatePublicKeyFromResource(module).value_or("none"));
    FreeLibrary(module);
    return 0;
}
