#pragma once
// The update signing key on Windows. The host program carries it as a resource of type "EDDSA",
// name "EDDSAPUB", language Simplified Chinese (2052): the 44-character Base64 text of a 32-byte
// Ed25519 public key. Qt-free so that it can be checked against the built program.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvela::relivo {

// Whether `key` is the Base64 text of exactly 32 bytes (43 characters and one "=").
[[nodiscard]] bool isWellFormedPublicKey(std::string_view key);

// The key in `module`'s resources (GetModuleHandleW(nullptr) for the running program), or
// nothing when the resource is missing or does not hold a well-formed key.
[[nodiscard]] std::optional<std::string> updatePublicKeyFromResource(HMODULE module);

}  // namespace orvela::relivo
