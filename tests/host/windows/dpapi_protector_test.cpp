// The DPAPI credential protector under Wine: sealed values open again, changed or foreign ones
// are refused, and values written unprotected by an earlier installation still read.
#include "app/shell/dpapi_protector.h"
#include "tests/host/windows/check.h"

#include <windows.h>

#include <dpapi.h>

#include <string>

using orvela::shell::DpapiProtector;

namespace {

const std::string kToken = "eyJhbGciOiJIUzI1NiJ9.令牌.签名";

void roundTrips() {
    const std::string binary("\0\x01\xff\x7f", 4);
    for (const std::string& plaintext : {kToken, std::string(), binary, std::string(10000, 'x')}) {
        const DpapiProtector::Outcome sealed = DpapiProtector::seal(plaintext);
        CHECK(sealed.ok);
        CHECK(DpapiProtector::isSealed(sealed.value));
        CHECK(sealed.value.find(plaintext.empty() ? "\x01" : plaintext) == std::string::npos);
        const DpapiProtector::Outcome opened = DpapiProtector::open(sealed.value);
        CHECK(opened.ok);
        CHECK(opened.value == plaintext);
    }
    // A fresh blob each time: equal values do not show as equal at rest.
    CHECK(DpapiProtector::seal(kToken).value != DpapiProtector::seal(kToken).value);
}

// Changes one Base64 digit `fromEnd` characters before the end (the encrypted data and the
// checksum sit at the end of the blob), keeping the text valid Base64.
std::string tampered(std::string sealed, size_t fromEnd) {
    size_t at = sealed.size() - fromEnd;
    while (sealed[at] == '=') --at;
    sealed[at] = sealed[at] == 'A' ? 'B' : 'A';
    return sealed;
}

void refusesTamperedValues() {
    const std::string sealed = DpapiProtector::seal(kToken).value;
    for (size_t fromEnd : {3u, 10u, 30u, 60u}) {
        const DpapiProtector::Outcome opened = DpapiProtector::open(tampered(sealed, fromEnd));
        CHECK(!opened.ok);
        CHECK(opened.value.empty());
        CHECK(opened.error.find("failed authentication") != std::string::npos);
    }
    // Cut short, or no longer Base64.
    for (const std::string& damaged : {sealed.substr(0, sealed.size() - 8), std::string("v1:"),
                                       std::string("v1:@@@@"), std::string("v1:QUJD")}) {
        const DpapiProtector::Outcome opened = DpapiProtector::open(damaged);
        CHECK(!opened.ok);
        CHECK(opened.value.empty());
    }
}

// Sealed by the same user without this program's entropy: another program's blob.
void refusesForeignBlobs() {
    DATA_BLOB input{static_cast<DWORD>(kToken.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(kToken.data()))};
    DATA_BLOB output{};
    CHECK(CryptProtectData(&input, L"other", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output));
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "v1:";
    for (DWORD i = 0; i < output.cbData; i += 3) {
        const unsigned chunk = (output.pbData[i] << 16) |
                               (i + 1 < output.cbData ? output.pbData[i + 1] << 8 : 0) |
                               (i + 2 < output.cbData ? output.pbData[i + 2] : 0);
        text += kDigits[(chunk >> 18) & 63];
        text += kDigits[(chunk >> 12) & 63];
        text += i + 1 < output.cbData ? kDigits[(chunk >> 6) & 63] : '=';
        text += i + 2 < output.cbData ? kDigits[chunk & 63] : '=';
    }
    LocalFree(output.pbData);
    CHECK(!DpapiProtector::open(text).ok);
}

void readsLegacyValues() {
    for (const std::string& legacy :
         {kToken, std::string(), std::string("[{\"token\":\"abc\"}]"), std::string("v2:x")}) {
        const DpapiProtector::Outcome opened = DpapiProtector::open(legacy);
        CHECK(!DpapiProtector::isSealed(legacy));
        CHECK(opened.ok);
        CHECK(opened.value == legacy);
    }
}

}  // namespace

int main() {
    roundTrips();
    refusesTamperedValues();
    refusesForeignBlobs();
    readsLegacyValues();
    return orvela::testing::checkResult();
}
