/*
 * Checks detached Ed25519 signatures with libsodium. fromPublicKey initialises the library and
 * decodes the key; an instance holds only the decoded key. verify and verifyFile both end in
 * verifyBytes, which decodes the signature strictly and hands the bytes to libsodium.
 */
#include "plugins/relivo_core/update_signature.h"

#include <QFile>

#include <sodium.h>

namespace orvela::relivo {
namespace {

std::optional<QByteArray> decodeExact(const QString& base64, qsizetype size) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A text that decodes to the wrong number of bytes is rejected, so a truncated key or
    // signature never reaches libsodium.
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

}  // namespace

std::optional<UpdateSignature> UpdateSignature::fromPublicKey(const QString& publicKeyBase64) {
    // libsodium must be initialised before any use; calling sodium_init again when it is already
    // set up is allowed.
    if (sodium_init() < 0)
        return std::nullopt;
    auto key = decodeExact(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
    if (!key)
        return std::nullopt;
    return UpdateSignature(std::move(*key));
}

bool UpdateSignature::verify(const QByteArray& data, const QString& signatureBase64) const {
    return verifyBytes(reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                       signatureBase64);
}

bool UpdateSignature::verifyBytes(const unsigned char* data, qint64 size,
                                  const QString& signatureBase64) const {
    const auto signature = decodeExact(signatureBase64, crypto_sign_BYTES);
    if (!signature)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()), data,
                                       static_cast<unsigned long long>(size),
                                       reinterpret_cast<const unsigned char*>(key_.constData())) == 0;
}

bool UpdateSignature::verifyFile(const QString& path, const QString& signatureBase64) const {
    // Ed25519 signs the whole message (not a hash of it), so the check needs the whole file at
    // once: mapped rather than read, so that it costs no heap.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file is checked directly, without mapping it.
    if (file.size() == 0)
        return verify(QByteArray(), signatureBase64);
    uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return verify(file.readAll(), signatureBase64);
    const bool valid = verifyBytes(mapped, file.size(), signatureBase64);
    // The mapping is released only after verification, because libsodium reads the mapped bytes
    // directly.
    file.unmap(mapped);
    return valid;
}

}  // namespace orvela::relivo
