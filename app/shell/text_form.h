/*
 * Gives values a type name and a text form. TypeName maps built-in types, and any type with a
 * static typeName(), to a name, adding "?" for optionals and "List<...>" for lists. The textOf
 * overloads render values and recurse through optionals and lists. For example,
 * typeName<std::optional<QList<int>>>() yields "List<int>?" and textOf(QList<int>{1, 2}) yields
 * "[1, 2]".
 */
#pragma once
// Text forms of values for Result and record toString(): the type's name and its value.
// A type takes part by having `static QString typeName()` and `QString toString() const`.

#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <optional>

namespace orvela {

template <class T>
struct TypeName;

template <class T>
requires requires {
    { T::typeName() } -> std::convertible_to<QString>;
}
struct TypeName<T> {
    static QString get() { return T::typeName(); }
};

template <>
struct TypeName<void> {
    static QString get() { return QStringLiteral("void"); }
};
template <>
struct TypeName<bool> {
    static QString get() { return QStringLiteral("bool"); }
};
template <>
struct TypeName<int> {
    static QString get() { return QStringLiteral("int"); }
};
// 64-bit integers are named "int" too, so the names cannot tell them from int.
template <>
struct TypeName<std::int64_t> {
    static QString get() { return QStringLiteral("int"); }
};
template <>
struct TypeName<double> {
    static QString get() { return QStringLiteral("double"); }
};
template <>
struct TypeName<QString> {
    static QString get() { return QStringLiteral("String"); }
};
template <>
struct TypeName<QStringList> {
    static QString get() { return QStringLiteral("List<String>"); }
};
template <class T>
struct TypeName<std::optional<T>> {
    static QString get() { return TypeName<T>::get() + QLatin1Char('?'); }
};
// QStringList is QList<QString>, so the constraint keeps this partial specialisation off it and
// the explicit QStringList one gives "List<String>" without ambiguity.
template <class T>
requires(!std::same_as<T, QString>) struct TypeName<QList<T>> {
    static QString get() { return QStringLiteral("List<") + TypeName<T>::get() + QLatin1Char('>'); }
};

template <class T>
[[nodiscard]] QString typeName() {
    return TypeName<T>::get();
}

[[nodiscard]] inline QString textOf(const QString& v) {
    return v;
}
[[nodiscard]] inline QString textOf(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
[[nodiscard]] inline QString textOf(int v) {
    return QString::number(v);
}
[[nodiscard]] inline QString textOf(std::int64_t v) {
    return QString::number(v);
}
// QString::number formats doubles with 'g' and 6 significant digits, so 0.1234567 prints as
// "0.123457".
[[nodiscard]] inline QString textOf(double v) {
    return QString::number(v);
}

// Covers records and Result values. For QString, bool and the numbers, the exact non-template
// overloads above win over this template.
template <class T>
requires requires(const T& t) {
    { t.toString() } -> std::convertible_to<QString>;
}
[[nodiscard]] QString textOf(const T& v) {
    return v.toString();
}

template <class T>
[[nodiscard]] QString textOf(const std::optional<T>& v) {
    // An empty optional prints as "null".
    return v ? textOf(*v) : QStringLiteral("null");
}

template <class T>
[[nodiscard]] QString textOf(const QList<T>& list) {
    QStringList parts;
    for (const auto& item : list) parts << textOf(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace orvela
