/*
 * Builds a PresignResult inside readJson: requireObject checks the value, then requireText reads
 * url, method and objectKey, evaluated left to right by the braced list.
 */
#include "app/account/presign_result.h"

#include "app/shell/json_fields.h"

namespace orvela::account {

Result<PresignResult> PresignResult::fromJson(const nlohmann::ordered_json& json) {
    namespace jf = json_fields;
    return jf::readJson<PresignResult>([&] {
        jf::requireObject(json, "PresignResult");
        return PresignResult{jf::requireText(json, "url"), jf::requireText(json, "method"),
                             jf::requireText(json, "objectKey")};
    });
}

}  // namespace orvela::account
