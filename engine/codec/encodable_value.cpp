/*
 * Implements lookup and editing for the insertion-ordered string map, narrowing and widening of
 * integers, and a readable text form for any value. The map keeps a vector of key/value entries,
 * and every operation scans it from the front. set goes through find, so each key appears at most
 * once, which lets equality match entries by key in any order. toString visits the variant with
 * TextForm, which recurses into lists and maps through toString and shares one number formatter
 * for doubles and numeric lists.
 */
#include "engine/codec/encodable_value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orvela::codec {

// Returns a pointer into entries_. It stays valid only until a new key is set or an entry is
// erased, since either can move the vector's elements.
const EncodableValue* EncodableMap::find(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key)
            return &entry.value;
    }
    return nullptr;
}

EncodableValue* EncodableMap::find(std::string_view key) {
    for (auto& entry : entries_) {
        if (entry.key == key)
            return &entry.value;
    }
    return nullptr;
}

// Looking up before inserting keeps keys unique. Setting an existing key overwrites its value and
// keeps its position, so a map a, b followed by set(a, x) still iterates a, b.
void EncodableMap::set(std::string key, EncodableValue value) {
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.push_back(Entry{std::move(key), std::move(value)});
}

// Removes the first match, which is the only one because set never stores a key twice. Later
// entries shift down one place and keep their order.
bool EncodableMap::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// Equal sizes, plus every one of our keys found with an equal value, imply the same key set,
// because neither map holds a key twice. Entry order is never compared.
bool EncodableMap::operator==(const EncodableMap& other) const {
    if (size() != other.size())
        return false;
    for (const auto& [key, value] : entries_) {
        const auto* theirs = other.find(key);
        if (!theirs || !(*theirs == value))
            return false;
    }
    return true;
}

std::optional<std::int64_t> EncodableValue::asInt64() const {
    if (const auto* v = getIf<std::int32_t>())
        return *v;
    if (const auto* v = getIf<std::int64_t>())
        return *v;
    return std::nullopt;
}

// For example, 42 becomes an int32, while 5000000000 is above the int32 maximum of 2147483647 and
// stays an int64.
EncodableValue EncodableValue::fromInt(std::int64_t value) {
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
        return EncodableValue(static_cast<std::int32_t>(value));
    }
    return EncodableValue(value);
}

namespace {

// Not-a-number and infinities get fixed words. Other values use the shortest to_chars form that
// reads back to the same double: 2.0 prints as 2 and gains .0, while 1e+20 already has an exponent
// and is left as it is.
std::string doubleText(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Whole numbers keep a fraction so that 1.0 does not read as the integer 1.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

// Lists print as [1, 2, 3]. uint8_t elements are promoted by to_string, so bytes show as decimal
// numbers. Floats are widened to double before formatting, so 0.1f prints the digits of its double
// value rather than 0.1.
template <class Number>
std::string numberListText(const std::vector<Number>& list) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            text += ", ";
        if constexpr (std::is_floating_point_v<Number>) {
            text += doubleText(list[i]);
        } else {
            text += std::to_string(list[i]);
        }
    }
    return text + "]";
}

// Strings and map keys are emitted without quotes or escaping, so the text is meant for reading,
// not for parsing back.
struct TextForm {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return doubleText(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const std::vector<std::uint8_t>& v) const { return numberListText(v); }
    std::string operator()(const std::vector<std::int32_t>& v) const { return numberListText(v); }
    std::string operator()(const std::vector<std::int64_t>& v) const { return numberListText(v); }
    std::string operator()(const std::vector<float>& v) const { return numberListText(v); }
    std::string operator()(const std::vector<double>& v) const { return numberListText(v); }
    std::string operator()(const EncodableList& list) const {
        std::string text = "[";
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i)
                text += ", ";
            text += list[i].toString();
        }
        return text + "]";
    }
    std::string operator()(const EncodableMap& map) const {
        std::string text = "{";
        bool first = true;
        for (const auto& [key, value] : map) {
            if (!first)
                text += ", ";
            first = false;
            text += key + ": " + value.toString();
        }
        return text + "}";
    }
};

}  // namespace

// The cast selects the variant base so that std::visit sees a std::variant and dispatches on its
// active alternative.
std::string EncodableValue::toString() const {
    return std::visit(TextForm{}, static_cast<const EncodableVariant&>(*this));
}

}  // namespace orvela::codec
