/*
 * Holds either a value or an Error in one variant, which can only be built through the static ok
 * and error factories because the constructor is private. Callers test it with isOk or the bool
 * conversion before reading; calling the wrong accessor throws std::logic_error. Result<void>
 * replaces the variant with an Error and a flag, but keeps the same test-then-read pattern.
 */
#pragma once
// The outcome of every service and storage operation: ok with a value, or an error.
// Expected failures travel as values; nothing here throws except a wrong-case access,
// which is a programming error.
//
//   Result<AuthUser> r = co_await api.getAuthUser();
//   if (!r) co_return Result<void>::error(r.error());
//   use(r.value());

#include "app/shell/failure.h"
#include "app/shell/text_form.h"

#include <stdexcept>
#include <utility>
#include <variant>

namespace orvela {

template <class T>
class [[nodiscard]] Result {
public:
    // Choosing the alternative by index rather than by type keeps ok and error distinct even for a
    // T that Error could convert to or from.
    static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result error(Error error) { return Result(std::in_place_index<1>, std::move(error)); }

    [[nodiscard]] bool isOk() const { return state_.index() == 0; }
    [[nodiscard]] bool isError() const { return !isOk(); }
    explicit operator bool() const { return isOk(); }

    [[nodiscard]] const T& value() const& {
        if (!isOk())
            throw std::logic_error("Result::value() on an error");
        return std::get<0>(state_);
    }
    // The rvalue overload moves the value out, so std::move(r).value() avoids a copy; the Result
    // is left holding a moved-from value.
    [[nodiscard]] T&& value() && {
        if (!isOk())
            throw std::logic_error("Result::value() on an error");
        return std::get<0>(std::move(state_));
    }
    [[nodiscard]] const Error& error() const {
        if (isOk())
            throw std::logic_error("Result::error() on an ok result");
        return std::get<1>(state_);
    }

    [[nodiscard]] QString toString() const {
        const QString prefix = QStringLiteral("Result<") + typeName<T>() + QStringLiteral(">.");
        if (isOk())
            return prefix + QStringLiteral("ok(") + textOf(value()) + QLatin1Char(')');
        return prefix + QStringLiteral("error(") + errorText() + QLatin1Char(')');
    }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> i, V&& v) : state_(i, std::forward<V>(v)) {}

    // An error Result may carry an empty Error, which tests false and prints as "null" instead of
    // being dereferenced.
    QString errorText() const { return error() ? error()->toString() : QStringLiteral("null"); }

    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    // The ok case stores a default Error that error() never exposes, because error() throws
    // whenever ok_ is set.
    static Result ok() { return Result(Error{}, true); }
    static Result error(Error error) { return Result(std::move(error), false); }

    [[nodiscard]] bool isOk() const { return ok_; }
    [[nodiscard]] bool isError() const { return !ok_; }
    explicit operator bool() const { return ok_; }

    [[nodiscard]] const Error& error() const {
        if (ok_)
            throw std::logic_error("Result::error() on an ok result");
        return error_;
    }

    [[nodiscard]] QString toString() const {
        if (ok_)
            return QStringLiteral("Result<void>.ok(null)");
        return QStringLiteral("Result<void>.error(") +
               (error_ ? error_->toString() : QStringLiteral("null")) + QLatin1Char(')');
    }

private:
    Result(Error error, bool ok) : error_(std::move(error)), ok_(ok) {}

    Error error_;
    bool ok_;
};

}  // namespace orvela
