/*
 * Seals and opens credential text with the Windows user's data protection, bound to a fixed
 * entropy string. Sealed output is "v1:" plus Base64 from a local encoder. open passes unprefixed
 * legacy text through, and strictly decodes prefixed text before DPAPI opens it.
 */
#include "app/shell/dpapi_protector.h"

#include <windows.h>

#include <dpapi.h>

#include <array>
#include <optional>

namespace orvela::shell {

namespace {

// Ties the blobs to this program: another program of the same user that asks DPAPI to open
// them without this text is refused.
constexpr std::string_view kEntropy = "org.orvela.credentials.v1";
constexpr const wchar_t* kDescription = L"Orvela credential";

constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 3 bytes become 4 digits, and a short last group is padded: one byte gives two digits and
// "==", two bytes give three digits and "=".
std::string toBase64(const BYTE* data, size_t size) {
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t chunk = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                               (i + 2 < size ? uint32_t{data[i + 2]} : 0);
        text += kBase64Digits[(chunk >> 18) & 63];
        text += kBase64Digits[(chunk >> 12) & 63];
        text += i + 1 < size ? kBase64Digits[(chunk >> 6) & 63] : '=';
        text += i + 2 < size ? kBase64Digits[chunk & 63] : '=';
    }
    return text;
}

// Strict: whole groups of four, padding only at the end.
std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int padding = 0;
        // Padding is only honoured in the last group; '=' anywhere else is not in kBase64Digits,
        // so decoding fails.
        if (i + 4 == text.size() && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t chunk = 0;
        for (size_t j = 0; j < 4 - static_cast<size_t>(padding); ++j) {
            const size_t digit = kBase64Digits.find(text[i + j]);
            if (digit == std::string_view::npos)
                return std::nullopt;
            chunk = (chunk << 6) | static_cast<uint32_t>(digit);
        }
        // The omitted digits count as zero bits; padding 1 yields two bytes from the group, and
        // padding 2 yields one.
        chunk <<= 6 * padding;
        bytes += static_cast<char>((chunk >> 16) & 0xFF);
        if (padding < 2)
            bytes += static_cast<char>((chunk >> 8) & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(chunk & 0xFF);
    }
    return bytes;
}

DATA_BLOB blobOf(std::string_view bytes) {
    // DATA_BLOB holds a non-const pointer; the blobs built here are only read by DPAPI.
    return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

DpapiProtector::Outcome failure(std::string error) {
    return {false, {}, std::move(error)};
}

}  // namespace

DpapiProtector::Outcome DpapiProtector::seal(std::string_view plaintext) {
    DATA_BLOB input = blobOf(plaintext);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB output{};
    // CRYPTPROTECT_UI_FORBIDDEN makes DPAPI fail instead of prompting; the system error code goes
    // into the message.
    if (!CryptProtectData(&input, kDescription, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output))
        return failure("the system's data protection refused to protect the value (error " +
                       std::to_string(GetLastError()) + ")");
    std::string sealed = std::string(kVersionPrefix) + toBase64(output.pbData, output.cbData);
    // DPAPI allocates the output, which must be released with LocalFree.
    LocalFree(output.pbData);
    return {true, std::move(sealed), {}};
}

DpapiProtector::Outcome DpapiProtector::open(std::string_view stored) {
    // Unprefixed text is legacy data and comes back as a success, unchanged.
    if (!isSealed(stored))
        return {true, std::string(stored), {}};

    const std::optional<std::string> blob = fromBase64(stored.substr(kVersionPrefix.size()));
    // An empty blob cannot be a DPAPI result and counts as damaged.
    if (!blob || blob->empty())
        return failure("protected value is damaged");
    DATA_BLOB input = blobOf(*blob);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &output)) {
        return failure(
            "protected value failed authentication (tampered with, or sealed by another user or machine)");
    }
    std::string plaintext(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // The opened bytes are wiped in the system's buffer before it is freed; only the returned
    // string keeps them.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return {true, std::move(plaintext), {}};
}

}  // namespace orvela::shell
