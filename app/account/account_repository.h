#pragma once
// Operations on the signed-in account itself, apart from signing in and out.
//
//   AccountRepository accounts(api);
//   const Result<void> deleted = co_await accounts.deleteAccount();
//
// Thread contract: UI thread only; `api` outlives the repository.

#include "app/account/api_client.h"
#include "app/shell/result.h"

#include <QCoroTask>

namespace orvela::account {

class AccountRepository {
public:
    explicit AccountRepository(ApiClient& api) : api_(api) {}

    // Asks the service to delete the signed-in user's account (it does so within 30 days).
    QCoro::Task<Result<void>> deleteAccount() { return api_.deleteAccount(); }

private:
    ApiClient& api_;
};

}  // namespace orvela::account
