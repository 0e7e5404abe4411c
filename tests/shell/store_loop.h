#pragma once
// What the store-loop helper writes: write n goes to one of three keys in turn (one of them a
// credential, so sealed), its value is n followed by padding of a length that changes from
// write to write. Both sides share the master key, as one program run after another does.

#include "tests/support/memory_key_store.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace orvela::shell {

inline const std::array<QString, 3> kStoreLoopKeys{QStringLiteral("TOKEN"), QStringLiteral("PREFERENCES:1"),
                                                   QStringLiteral("SAVE_NUMBER")};

inline const QString& storeLoopKey(int n) {
    return kStoreLoopKeys[static_cast<std::size_t>(n % 3)];
}

inline QString storeLoopValue(int n) {
    return QString::number(n) + QLatin1Char(':') + QString((n % 7) * 1500, QLatin1Char('x'));
}

// The n of a value storeLoopValue() made, none for anything else.
inline std::optional<int> storeLoopNumber(const QString& value) {
    bool ok = false;
    const int n = value.section(QLatin1Char(':'), 0, 0).toInt(&ok);
    if (!ok || value != storeLoopValue(n))
        return std::nullopt;
    return n;
}

inline std::shared_ptr<CredentialProtector> storeLoopProtector() {
    auto keys = std::make_shared<testing::MemoryKeyStore::State>();
    keys->key = QByteArray(crypto_secretbox_KEYBYTES, 'k');
    return std::make_shared<CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(keys));
}

}  // namespace orvela::shell
