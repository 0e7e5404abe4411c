#pragma once
// Ed25519 checks of downloaded updates (libsodium). The public key is the Base64 text of the
// 32-byte key that the build carries; nothing is opened or run unless its signature checks out.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvela::relivo {

class UpdateSignature {
public:
    // None when `publicKeyBase64` is not the Base64 form of a 32-byte key.
    [[nodiscard]] static std::optional<UpdateSignature> fromPublicKey(const QString& publicKeyBase64);

    // Whether `signatureBase64` is a valid signature of `data` under this key.
    [[nodiscard]] bool verify(const QByteArray& data, const QString& signatureBase64) const;
    // The same for a file, mapped whole into memory; false when it cannot be read. Takes as long
    // as reading the file: call it on a worker thread (the object is a plain value).
    [[nodiscard]] bool verifyFile(const QString& path, const QString& signatureBase64) const;

private:
    explicit UpdateSignature(QByteArray key) : key_(std::move(key)) {}
    [[nodiscard]] bool verifyBytes(const unsigned char* data, qint64 size,
                                   const QString& signatureBase64) const;

    QByteArray key_;
};

}  // namespace orvela::relivo
