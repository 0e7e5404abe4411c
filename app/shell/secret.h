#pragma once
// A credential (token, one-time code, password) that must never reach a log line or a
// text form. Its text form is "******"; the value is only reachable through reveal(),
// which makes every use that sends it somewhere visible in review.

#include <QString>

namespace orvela {

// Whether a field, parameter or member of this name holds a credential ("password", "token",
// "access_token", "code", "client_id", …), case and separators ignored.
[[nodiscard]] bool isCredentialName(const QString& name);

template <class T = QString>
class Secret {
public:
    Secret() = default;
    explicit Secret(T value) : value_(std::move(value)) {}

    [[nodiscard]] const T& reveal() const { return value_; }
    [[nodiscard]] static QString mask() { return QStringLiteral("******"); }
    [[nodiscard]] QString toString() const { return mask(); }

    bool operator==(const Secret&) const = default;

private:
    T value_{};
};

}  // namespace orvela
