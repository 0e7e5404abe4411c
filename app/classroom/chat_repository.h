#pragma once
// The lesson service as the classroom sees it: the pre-check, and opening lesson connections
// that validate the session before each attempt. One instance lives in the service registry.
//
//   Result<ChatCheckResult> check = co_await chat.check();
//   auto connection = chat.connect(check.value().connectionToken, check.value().isTrial,
//                                  check.value().scheduleId);

#include "app/account/api_client.h"
#include "app/classroom/chat_check_result.h"
#include "app/classroom/chat_socket_client.h"

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace orvela::classroom {

class ChatRepository {
public:
    // Both outlive the repository and every connection it makes.
    ChatRepository(account::ApiClient& api, ChatSocketClient& socketClient);

    ChatRepository(const ChatRepository&) = delete;
    ChatRepository& operator=(const ChatRepository&) = delete;

    // GET /api/ws/chat/check/: ok with the answer, or the ApiException / network / format failure.
    QCoro::Task<Result<ChatCheckResult>> check();

    // Returns at once; the first attempt starts on the next turn of the event loop.
    [[nodiscard]] std::unique_ptr<ChatConnection> connect(std::optional<Secret<>> token, bool trial,
                                                          std::optional<std::int64_t> scheduleId);

private:
    account::ApiClient& api_;
    ChatSocketClient& socketClient_;
};

}  // namespace orvela::classroom
