#pragma once
// An error the audio plug-in reported (its code and message), or a misuse of a player or
// recorder that the bridge refuses itself (code "INVALID_STATE").

#include "app/shell/failure.h"

#include <QString>

namespace orvela::bridges {

class VoxlaneException final : public Failure {
public:
    VoxlaneException(QString code, QString message) : code_(std::move(code)), message_(std::move(message)) {}

    [[nodiscard]] const QString& code() const { return code_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] QString toString() const override {
        return QStringLiteral("VoxlaneException(") + code_ + QStringLiteral("): ") + message_;
    }

private:
    QString code_;
    QString message_;
};

}  // namespace orvela::bridges
