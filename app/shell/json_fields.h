#pragma once
// Reading JSON records member by member with clear format errors. The readers throw
// JsonFormatError; `readJson` turns that into a FormatFailure result at the record's
// boundary, so a malformed document never escapes as an exception.
//
//   return readJson<Preferences>([&] { return Preferences{json_fields::optionalBool(doc,
//   "x").value_or(false)}; });

#include "app/shell/failure.h"
#include "app/shell/result.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace orvela::json_fields {

using Json = nlohmann::ordered_json;

class JsonFormatError : public std::runtime_error {
public:
    explicit JsonFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Parses a whole document; invalid JSON throws JsonFormatError.
[[nodiscard]] Json parse(const QByteArray& utf8);
// Whether `utf8` opens more than `depth` arrays or objects inside one another, checked without
// recursion and without building the document. A document nested that deep cannot be copied or
// written out again (both recurse once per level), so readers refuse it before parsing.
[[nodiscard]] bool nestsDeeperThan(const QByteArray& utf8, int depth);
// Throws unless `value` is an object; `what` names the record for the message.
void requireObject(const Json& value, const char* what);

// Required members: absent, null or of another type throws.
[[nodiscard]] QString requireText(const Json& object, const char* key);
[[nodiscard]] bool requireBool(const Json& object, const char* key);
// Any JSON number, truncated towards zero.
[[nodiscard]] std::int64_t requireTruncatedInteger(const Json& object, const char* key);

// Optional members: absent or null give none; another type throws.
[[nodiscard]] std::optional<QString> optionalText(const Json& object, const char* key);
[[nodiscard]] std::optional<bool> optionalBool(const Json& object, const char* key);
[[nodiscard]] std::optional<std::int64_t> optionalTruncatedInteger(const Json& object, const char* key);

[[nodiscard]] inline Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// Runs a reader and returns its record, or a FormatFailure naming what was wrong.
template <class T, class Reader>
[[nodiscard]] Result<T> readJson(Reader&& reader) {
    try {
        return Result<T>::ok(reader());
    } catch (const JsonFormatError& e) {
        return Result<T>::error(makeError<FormatFailure>(QString::fromStdString(e.what())));
    } catch (const nlohmann::json::exception& e) {
        return Result<T>::error(makeError<FormatFailure>(QString::fromStdString(e.what())));
    }
}

}  // namespace orvela::json_fields
