#pragma once
// Enumerations that cross method channels as fixed codes. Each enumeration declares one
// table of its members (value, name, code); the text form "Type.member", the wire code and
// the lookup by code all read that table, never the declaration position.
//
//   template <> struct WireEnum<PermissionStatus> {
//       static constexpr const char* typeName = "PermissionStatus";
//       static constexpr std::array members{WireMember{PermissionStatus::denied, "denied", 0}, ...};
//   };

#include <QString>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>

namespace orvela::bridges {

template <class E>
struct WireMember {
    E value;
    const char* name;
    std::int64_t code;
};

template <class E>
struct WireEnum;

template <class E>
concept WireEnumeration = requires {
    { WireEnum<E>::typeName } -> std::convertible_to<const char*>;
    WireEnum<E>::members;
};

template <WireEnumeration E>
[[nodiscard]] const WireMember<E>& wireMember(E value) {
    for (const auto& member : WireEnum<E>::members) {
        if (member.value == value)
            return member;
    }
    return WireEnum<E>::members.front();  // unreachable for a complete table
}

// "Type.member".
template <WireEnumeration E>
[[nodiscard]] QString toString(E value) {
    return QLatin1String(WireEnum<E>::typeName) + QLatin1Char('.') + QLatin1String(wireMember(value).name);
}

template <WireEnumeration E>
[[nodiscard]] std::int64_t wireCode(E value) {
    return wireMember(value).code;
}

// The first member, in table order, whose code equals `code`.
template <WireEnumeration E>
[[nodiscard]] std::optional<E> fromWireCode(std::int64_t code) {
    for (const auto& member : WireEnum<E>::members) {
        if (member.code == code)
            return member.value;
    }
    return std::nullopt;
}

// For enumerations whose members stay local (no code crosses a channel).
template <class E>
struct LocalEnum;

template <class E>
concept LocalEnumeration = requires {
    { LocalEnum<E>::typeName } -> std::convertible_to<const char*>;
    LocalEnum<E>::names;
};

template <LocalEnumeration E>
[[nodiscard]] QString toString(E value) {
    return QLatin1String(LocalEnum<E>::typeName) + QLatin1Char('.') +
           QLatin1String(LocalEnum<E>::names[static_cast<std::size_t>(value)]);
}

}  // namespace orvela::bridges

// Declares the member table of a wire enumeration, inside namespace orvela::bridges:
//   ORVELA_WIRE_ENUM(AndroidAudioFocus, M{AndroidAudioFocus::gain, "gain", 1});
#define ORVELA_WIRE_ENUM(Type, ...)                       \
    template <>                                           \
    struct WireEnum<Type> {                               \
        using M = WireMember<Type>;                       \
        static constexpr const char* typeName = #Type;    \
        static constexpr std::array members{__VA_ARGS__}; \
    }
