#pragma once
// Reading the body of a service response: its text in the charset it names, and that text as
// JSON. Pure functions of the bytes received, so they can be checked without a network.

#include "app/shell/result.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace orvela::account {

// The text of a response body: its charset, else UTF-8 for JSON and Latin-1 for anything else.
[[nodiscard]] Result<QString> decodeResponseBody(const QByteArray& body, const QByteArray& contentType);

// The body of a 2xx response as JSON; an undecodable body is a FormatFailure.
[[nodiscard]] Result<nlohmann::ordered_json> jsonResponseBody(const QByteArray& body,
                                                              const QByteArray& contentType);

}  // namespace orvela::account
