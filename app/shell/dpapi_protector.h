#pragma once
// Credential protection at rest on Windows, with the user's data protection (DPAPI): only the
// same Windows user on the same machine can open what was sealed, and any change to a sealed
// value makes opening fail.
//
// A sealed value is the text "v1:" + Base64(DPAPI blob), like the protected values of the
// Linux store. Values without the prefix were written unprotected by an earlier installation
// and are read as they are; the next write protects them.
//
// Qt-free so that it can be built and checked on its own. Any thread.

#include <string>
#include <string_view>

namespace orvela::shell {

class DpapiProtector {
public:
    static constexpr std::string_view kVersionPrefix = "v1:";

    struct Outcome {
        bool ok = false;
        std::string value;  // the sealed text or the opened bytes; empty on failure
        std::string error;  // why it failed
    };

    [[nodiscard]] static Outcome seal(std::string_view plaintext);
    // Opens a sealed value, or returns an unprefixed (legacy) value unchanged.
    [[nodiscard]] static Outcome open(std::string_view stored);
    [[nodiscard]] static bool isSealed(std::string_view stored) { return stored.starts_with(kVersionPrefix); }
};

}  // namespace orvela::shell
