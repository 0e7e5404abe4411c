#pragma once
// A master-key store in memory, for tests that do not exercise the OS secret store itself.
// `available = false` behaves like a machine without a secret store.

#include "app/shell/credential_protector.h"

#include <sodium.h>

namespace orvela::testing {

class MemoryKeyStore final : public shell::MasterKeyStore {
public:
    struct State {
        bool available = true;
        QByteArray key;
    };

    explicit MemoryKeyStore(std::shared_ptr<State> state) : state_(std::move(state)) {}

    QCoro::Task<Result<QByteArray>> obtainKey() override {
        if (!state_->available) {
            co_return Result<QByteArray>::error(
                makeError<shell::StorageFailure>(QStringLiteral("no secret store available: test")));
        }
        if (state_->key.isEmpty()) {
            state_->key = QByteArray(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
            randombytes_buf(state_->key.data(), static_cast<size_t>(state_->key.size()));
        }
        co_return Result<QByteArray>::ok(state_->key);
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace orvela::testing
