#pragma once
// Encryption at rest for credential values (the sign-in token, the saved accounts).
//
// Values are sealed with libsodium's secretbox (XSalsa20-Poly1305) under a random 256-bit
// master key that lives in the operating system's secret store, never beside the data.
// A sealed value is the text "v1:" + Base64(nonce || box); the version lets a later format
// live next to this one. Tampering or the wrong key makes opening fail, never return garbage.
//
// Thread contract: UI thread. The secret store is reached on a worker thread.

#include "app/shell/result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace orvela::shell {

// Where the master key lives. obtainKey() returns the stored key, or makes, stores and
// returns a new one when there is none; it fails when no secret store is reachable, and when
// a key exists that cannot be read now (a locked keyring): that key is never replaced.
class MasterKeyStore {
public:
    virtual ~MasterKeyStore() = default;
    virtual QCoro::Task<Result<QByteArray>> obtainKey() = 0;
};

// The freedesktop Secret Service (gnome-keyring, KWallet) through libsecret. `storeId`
// names the data the key protects, so that separate stores keep separate keys. There is
// no fallback: without a Secret Service, obtainKey() fails.
class SecretServiceKeyStore final : public MasterKeyStore {
public:
    explicit SecretServiceKeyStore(QString storeId);
    ~SecretServiceKeyStore() override;
    QCoro::Task<Result<QByteArray>> obtainKey() override;

    struct Outcome {
        QByteArray key;
        QString error;
        bool unavailable = false;  // no Secret Service at all, as opposed to a locked or failing one
    };

private:
    QString storeId_;
    std::optional<QByteArray> key_;
    std::optional<QFuture<Outcome>> pending_;
    std::optional<QString> unavailable_;  // set once the Secret Service is known to be missing  // one lookup
                                          // at a time, shared by its callers
};

class CredentialProtector {
public:
    explicit CredentialProtector(std::unique_ptr<MasterKeyStore> keys);

    static inline const QString kVersionPrefix = QStringLiteral("v1:");

    QCoro::Task<Result<QString>> seal(QByteArray plaintext);
    QCoro::Task<Result<QByteArray>> open(QString sealed);

private:
    std::unique_ptr<MasterKeyStore> keys_;
};

// A failure of the storage underneath an operation: the store file, or the secret store.
class StorageFailure final : public Failure {
public:
    explicit StorageFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] QString toString() const override { return QStringLiteral("StorageFailure: ") + message_; }

private:
    QString message_;
};

}  // namespace orvela::shell
