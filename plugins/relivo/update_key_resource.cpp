/*
 * Finds the key text in a module's resources and checks only its shape, without decoding it. The
 * text must be 44 characters: 43 Base64 digits and a final "=". The digit before the "=" must
 * leave its padding bits zero, so only one text exists per 32-byte key.
 */
#include "plugins/relivo/update_key_resource.h"

#include <algorithm>

namespace orvela::relivo {

namespace {

constexpr size_t kKeyTextLength = 44;  // Base64 of 32 bytes
constexpr WORD kResourceLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

bool isBase64Digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The last digit before "=" carries 2 bits of the 32nd byte and 4 padding bits, which must be zero.
bool hasZeroPaddingBits(char c) {
    static constexpr std::string_view kAllowed = "AEIMQUYcgkosw048";
    return kAllowed.find(c) != std::string_view::npos;
}

}  // namespace

bool isWellFormedPublicKey(std::string_view key) {
    return key.size() == kKeyTextLength && key.back() == '=' &&
           std::all_of(key.begin(), key.end() - 1, isBase64Digit) &&
           hasZeroPaddingBits(key[kKeyTextLength - 2]);
}

std::optional<std::string> updatePublicKeyFromResource(HMODULE module) {
    // Only the resource in this one language is looked up. A copy stored under another language is
    // not found.
    HRSRC found = FindResourceExW(module, L"EDDSA", L"EDDSAPUB", kResourceLanguage);
    if (!found)
        return std::nullopt;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return std::nullopt;
    // The resource size is taken as is, so a trailing newline or NUL makes the length check fail
    // and yields no key.
    std::string key(static_cast<const char*>(data), size);
    if (!isWellFormedPublicKey(key))
        return std::nullopt;
    return key;
}

}  // namespace orvela::relivo
