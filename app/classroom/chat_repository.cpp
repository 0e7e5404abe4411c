/*
 * Connects the classroom to the lesson service. check forwards to the API client. connect opens a
 * socket connection whose session validator is a current-user request on that same client.
 */
#include "app/classroom/chat_repository.h"

namespace orvela::classroom {

namespace {

// The current-user request with the held token; only its outcome matters here.
QCoro::Task<Result<void>> validateSession(account::ApiClient* api) {
    // Any failure of the request, an expired session among them, is passed on unchanged as the
    // validator's error.
    const Result<account::AuthUser> user = co_await api->getAuthUser();
    if (!user)
        co_return Result<void>::error(user.error());
    co_return Result<void>::ok();
}

}  // namespace

ChatRepository::ChatRepository(account::ApiClient& api, ChatSocketClient& socketClient)
    : api_(api), socketClient_(socketClient) {}

QCoro::Task<Result<ChatCheckResult>> ChatRepository::check() {
    return api_.getChatCheck();
}

std::unique_ptr<ChatConnection> ChatRepository::connect(std::optional<Secret<>> token, bool trial,
                                                        std::optional<std::int64_t> scheduleId) {
    account::ApiClient* api = &api_;
    return socketClient_.connect(std::move(token), trial, scheduleId, [api] { return validateSession(api); });
}

}  // namespace orvela::classroom
