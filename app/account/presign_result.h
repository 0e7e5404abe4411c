#pragma once
// Where to upload a diagnostics file: the presigned address, the method the service
// names, and the key the upload is stored under.

#include "app/shell/result.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace orvela::account {

struct PresignResult {
    QString url;
    QString method;
    QString objectKey;

    bool operator==(const PresignResult&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("PresignResult"); }
    [[nodiscard]] QString toString() const {
        return QStringLiteral("PresignResult(url: %1, method: %2, objectKey: %3)")
            .arg(url, method, objectKey);
    }
    [[nodiscard]] static Result<PresignResult> fromJson(const nlohmann::ordered_json& json);
};

}  // namespace orvela::account
