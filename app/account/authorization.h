#pragma once
// The authorization header value of the signed-in user ("Token " + token), or none.
// Consumers (ApiClient, the lesson socket) call the provider anew for every request, so a
// request always carries the token current at the moment it is built.

#include <QString>

#include <functional>
#include <optional>

namespace orvela::account {

using AuthorizationProvider = std::function<std::optional<QString>()>;

// Installs a provider into one consumer; AuthRepository hands its provider to each.
using AuthorizationSink = std::function<void(AuthorizationProvider)>;

}  // namespace orvela::account
