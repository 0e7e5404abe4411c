/*
 * Uploads one snapshot in two awaited steps, a presign request and then a put of the text to the
 * returned URL. It stops at the first failure and passes that error on; on success it yields the
 * presign's object key.
 */
#include "app/settings/diagnostics_repository.h"

namespace orvela::settings {

QCoro::Task<Result<QString>> DiagnosticsRepository::uploadSnapshot(QString text) {
    account::ApiClient& api = api_;
    const Result<account::PresignResult> presigned = co_await api.presignDiagnosticUpload();
    if (!presigned)
        co_return Result<QString>::error(presigned.error());
    const account::PresignResult target = presigned.value();
    const Result<void> put = co_await api.putObject(QUrl(target.url), std::move(text));
    if (!put)
        co_return Result<QString>::error(put.error());
    co_return Result<QString>::ok(target.objectKey);
}

}  // namespace orvela::settings
