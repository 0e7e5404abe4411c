#pragma once
// What the service's routes share in reading a request: its JSON body, its signed-in caller, and
// a comparison of secrets that takes the same time wherever they differ.

#include "devserver/devserver_reply.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

class QHttpServerRequest;

namespace orvela::devserver {

struct Account;
class AccountRegistry;

// The JSON object of a request body, or the answer that refuses it.
[[nodiscard]] std::variant<nlohmann::json, Reply> jsonBody(const QHttpServerRequest& request);

// The text at `key` of a JSON object, none when it is missing or not a text.
[[nodiscard]] std::optional<QString> text(const nlohmann::json& object, const char* key);

// The signed-in account of a request, or the answer that refuses it: 401 for a missing, unknown
// or revoked token, 403 for a suspended user.
[[nodiscard]] std::variant<Account*, Reply> signedIn(AccountRegistry& accounts,
                                                     const QHttpServerRequest& request);

[[nodiscard]] bool sameBytes(const QByteArray& a, const QByteArray& b);

}  // namespace orvela::devserver
