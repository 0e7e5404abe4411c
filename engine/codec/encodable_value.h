#pragma once
// A value that crosses a method channel: exactly the types the standard message codec carries.
// Qt-free, so native plug-ins and the decoder's fuzz target use it without the UI toolkit.
//
//   EncodableValue args = EncodableMap{{"sampleRate", 16000}, {"channels", 1}};
//   if (const auto* map = args.getIf<EncodableMap>()) use(map->find("sampleRate"));
//
// Integers keep their width: int32 and int64 are different alternatives, as on the wire.
// `asInt64()` reads either. Maps are keyed by strings and keep insertion order, so encoding
// a map gives the same bytes every time; map equality ignores order.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvela::codec {

class EncodableValue;
struct EncodableMapEntry;

using EncodableList = std::vector<EncodableValue>;

// A string-keyed map that keeps insertion order. Lookups are linear: channel maps are small.
// Iterate with `for (const auto& [key, value] : map)`.
class EncodableMap {
public:
    using Entry = EncodableMapEntry;
    using const_iterator = std::vector<Entry>::const_iterator;

    // Declared here, defined once the entry type is complete (clang checks them eagerly).
    EncodableMap();
    EncodableMap(std::initializer_list<Entry> entries);
    EncodableMap(const EncodableMap& other);
    EncodableMap(EncodableMap&& other) noexcept;
    EncodableMap& operator=(const EncodableMap& other);
    EncodableMap& operator=(EncodableMap&& other) noexcept;
    ~EncodableMap();

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;

    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under `key`, or null when absent.
    [[nodiscard]] const EncodableValue* find(std::string_view key) const;
    [[nodiscard]] EncodableValue* find(std::string_view key);
    // Replaces the value of an existing key in place; a new key goes to the end.
    void set(std::string key, EncodableValue value);
    bool erase(std::string_view key);

    // Same keys with equal values, in any order.
    bool operator==(const EncodableMap& other) const;

private:
    std::vector<Entry> entries_;
};

using EncodableVariant =
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                 std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                 std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // Without these a string literal would become a bool.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
    EncodableValue(std::string_view text) : EncodableVariant(std::string(text)) {}

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <class T>
    [[nodiscard]] const T* getIf() const {
        return std::get_if<T>(static_cast<const EncodableVariant*>(this));
    }
    template <class T>
    [[nodiscard]] T* getIf() {
        return std::get_if<T>(static_cast<EncodableVariant*>(this));
    }

    // An int32 or int64 as int64; none for every other type.
    [[nodiscard]] std::optional<std::int64_t> asInt64() const;

    // The smallest integer alternative that holds `value`, as the codec's other peers write integers.
    [[nodiscard]] static EncodableValue fromInt(std::int64_t value);

    // A readable text form: null, true, 42, 1.5, text, [1, 2], {key: value}.
    [[nodiscard]] std::string toString() const;

    bool operator==(const EncodableValue& other) const {
        return static_cast<const EncodableVariant&>(*this) == static_cast<const EncodableVariant&>(other);
    }
};

struct EncodableMapEntry {
    std::string key;
    EncodableValue value;
};

inline EncodableMap::EncodableMap() = default;
inline EncodableMap::EncodableMap(const EncodableMap& other) = default;
inline EncodableMap::EncodableMap(EncodableMap&& other) noexcept = default;
inline EncodableMap& EncodableMap::operator=(const EncodableMap& other) = default;
inline EncodableMap& EncodableMap::operator=(EncodableMap&& other) noexcept = default;
inline EncodableMap::~EncodableMap() = default;
inline EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    for (const auto& entry : entries) set(entry.key, entry.value);
}
inline std::size_t EncodableMap::size() const {
    return entries_.size();
}
inline bool EncodableMap::empty() const {
    return entries_.empty();
}
inline EncodableMap::const_iterator EncodableMap::begin() const {
    return entries_.begin();
}
inline EncodableMap::const_iterator EncodableMap::end() const {
    return entries_.end();
}

}  // namespace orvela::codec
