#pragma once
// The error side of every Result: an immutable failure object with the text form
// that screens and logs show. Subsystems derive their own failures from it.

#include <QString>

#include <memory>

namespace orvela {

class Failure {
public:
    virtual ~Failure() = default;
    [[nodiscard]] virtual QString toString() const = 0;
};

using Error = std::shared_ptr<const Failure>;

template <class F, class... Args>
[[nodiscard]] Error makeError(Args&&... args) {
    return std::make_shared<const F>(std::forward<Args>(args)...);
}

// The dynamic type of an error, or null: `if (auto api = errorAs<ApiException>(e)) ...`.
template <class F>
[[nodiscard]] std::shared_ptr<const F> errorAs(const Error& error) {
    return std::dynamic_pointer_cast<const F>(error);
}

// The network failed underneath an operation: no connection, host not found, reset, TLS refused.
class NetworkFailure final : public Failure {
public:
    explicit NetworkFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] QString toString() const override { return QStringLiteral("NetworkFailure: ") + message_; }

private:
    QString message_;
};

// Data arrived or was stored in a shape the program cannot read.
class FormatFailure final : public Failure {
public:
    explicit FormatFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] QString toString() const override { return QStringLiteral("FormatException: ") + message_; }

private:
    QString message_;
};

}  // namespace orvela
