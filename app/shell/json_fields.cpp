/*
 * Implements the member readers. Private checkers turn a looked-up member into a text, a bool or a
 * 64-bit integer, and throw JsonFormatError naming the quoted key on any mismatch. The public
 * require and optional functions differ only in whether an absent or null member throws or gives
 * none. A SAX handler walks the raw bytes counting nesting, so depth can be refused before a
 * document is built. parse turns the library's discarded result into the same error type.
 */
#include "app/shell/json_fields.h"

#include <cmath>
#include <limits>

namespace orvela::json_fields {

namespace {

QString quoted(const char* key) {
    return QLatin1Char('"') + QString::fromUtf8(key) + QLatin1Char('"');
}

// A null member counts as absent, so the required readers reject it and the optional readers give
// none.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        throw JsonFormatError(QStringLiteral("missing %1").arg(quoted(key)));
    return *value;
}

// Signed integers pass through unchanged, and unsigned ones above INT64_MAX throw. Floats are
// truncated towards zero, so 2.9 gives 2 and -2.9 gives -2.
std::int64_t truncated(const Json& value, const char* key) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonFormatError(QStringLiteral("%1 is out of range").arg(quoted(key)));
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            throw JsonFormatError(QStringLiteral("%1 is out of range").arg(quoted(key)));
        }
        // The range check must come before this cast, because converting an out-of-range double to
        // an integer is undefined behaviour.
        return static_cast<std::int64_t>(d);
    }
    throw JsonFormatError(QStringLiteral("%1 must be a number").arg(quoted(key)));
}

QString text(const Json& value, const char* key) {
    if (!value.is_string())
        throw JsonFormatError(QStringLiteral("%1 must be a text").arg(quoted(key)));
    return QString::fromStdString(value.get<std::string>());
}

bool boolean(const Json& value, const char* key) {
    if (!value.is_boolean())
        throw JsonFormatError(QStringLiteral("%1 must be true or false").arg(quoted(key)));
    return value.get<bool>();
}

}  // namespace

namespace {

// Counts open arrays and objects and stops the parser at the first one past the limit.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    explicit DepthCheck(int limit) : limit_(limit) {}
    // Set when an opening pushes the depth past the limit; nestsDeeperThan reads it once parsing
    // stops.
    bool exceeded = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    // A syntax error stops the walk without setting exceeded, so malformed input reports as not
    // too deep and is left for the real parser to reject.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool open() {
        // With limit 2, the third nested opening makes the depth 3 and returns false, which ends
        // the SAX parse.
        exceeded = ++depth_ > limit_;
        return !exceeded;
    }
    bool close() {
        --depth_;
        return true;
    }
    int limit_;
    int depth_ = 0;
};

}  // namespace

bool nestsDeeperThan(const QByteArray& utf8, int depth) {
    DepthCheck check(depth);
    // Non-strict parsing does not treat bytes after the first value as an error. The returned bool
    // is ignored because exceeded alone carries the answer.
    Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &check, Json::input_format_t::json,
                    /*strict=*/false);
    return check.exceeded;
}

Json parse(const QByteArray& utf8) {
    // Exceptions are off, so invalid input yields a discarded value, which is turned into
    // JsonFormatError below instead of the library's own exception.
    Json doc = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        throw JsonFormatError(QStringLiteral("not valid JSON"));
    return doc;
}

void requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw JsonFormatError(QStringLiteral("%1 must be a JSON object").arg(QString::fromUtf8(what)));
    }
}

QString requireText(const Json& object, const char* key) {
    return text(required(object, key), key);
}
bool requireBool(const Json& object, const char* key) {
    return boolean(required(object, key), key);
}
std::int64_t requireTruncatedInteger(const Json& object, const char* key) {
    return truncated(required(object, key), key);
}

std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value ? std::optional(text(*value, key)) : std::nullopt;
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value ? std::optional(boolean(*value, key)) : std::nullopt;
}

std::optional<std::int64_t> optionalTruncatedInteger(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value ? std::optional(truncated(*value, key)) : std::nullopt;
}

}  // namespace orvela::json_fields
