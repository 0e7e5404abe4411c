#pragma once
// Uploads one diagnostics file: asks the service for a presigned address, then puts the text
// there (without the user's authorization, whatever method the service names).
//
//   DiagnosticsRepository diagnostics(api);
//   const Result<QString> key = co_await diagnostics.uploadSnapshot(text);   // the object key
//
// Thread contract: UI thread only; `api` outlives the repository.

#include "app/account/api_client.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QString>

namespace orvela::settings {

class DiagnosticsRepository {
public:
    explicit DiagnosticsRepository(account::ApiClient& api) : api_(api) {}
    DiagnosticsRepository(const DiagnosticsRepository&) = delete;
    DiagnosticsRepository& operator=(const DiagnosticsRepository&) = delete;

    // The key the text is stored under; the presign's or the upload's error otherwise.
    QCoro::Task<Result<QString>> uploadSnapshot(QString text);

private:
    account::ApiClient& api_;
};

}  // namespace orvela::settings
