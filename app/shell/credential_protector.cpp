// libsecret (through GLib) must come before Qt: GLib uses names that Qt defines as macros.
#include <libsecret/secret.h>

#include "app/shell/credential_protector.h"

#include "app/shell/logger.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

namespace orvela::shell {

namespace {

// The key length libsodium's secretbox expects; a stored key that decodes to any other size is not
// used.
constexpr int kKeyBytes = crypto_secretbox_KEYBYTES;

// One string attribute, "store", tells keys apart. The schema is a function-local static, so the
// search and the store calls all use the same schema object.
const SecretSchema* keySchema() {
    static const SecretSchema schema = {
        "org.orvela.LocalStoreKey",
        SECRET_SCHEMA_NONE,
        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Takes a set error (never null), copies its message and frees it; g_clear_error also resets the
// pointer, so the same GError* can go to the next libsecret call.
QString takeError(GError*& error) {
    const QString message = QString::fromUtf8(error->message);
    g_clear_error(&error);
    return message;
}

// Runs on a worker thread: the secret store is a D-Bus round trip or several.
//
// A key that exists but cannot be read now (a locked collection, a dismissed unlock prompt)
// is never replaced: a new key would make every value sealed under the old one unreadable
// for good. Only when the secret store holds no key at all is one made.
SecretServiceKeyStore::Outcome lookupOrCreate(const QByteArray& storeId) {
    // A failed Outcome has an empty key and a non-empty error; a successful one has a key and no
    // error.
    SecretServiceKeyStore::Outcome outcome;
    GError* error = nullptr;
    // Not reaching the service at all counts as unavailable, which obtainKey then remembers for
    // the rest of the session.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) {
        outcome.error = QStringLiteral("no secret store available: ") + takeError(error);
        outcome.unavailable = true;
        return outcome;
    }
    GHashTable* attributes = secret_attributes_build(keySchema(), "store", storeId.constData(), nullptr);
    // SECRET_SEARCH_ALL returns every matching item rather than one, SECRET_SEARCH_UNLOCK may ask
    // the user to unlock the collection, and SECRET_SEARCH_LOAD_SECRETS fetches the values so that
    // secret_item_get_secret below has one to return.
    GList* items = secret_service_search_sync(
        service, keySchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        // Only a missing D-Bus service or bus name marks the store unavailable; any other search
        // error leaves unavailable false, so obtainKey asks again on its next call.
        const bool noService = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        outcome.error = QStringLiteral("no secret store available: ") + takeError(error);
        outcome.unavailable = noService;
        g_object_unref(service);
        return outcome;
    }
    bool locked = false;
    // Stops at the first usable key; a locked item is only remembered, and an item whose value was
    // not loaded is skipped.
    for (GList* at = items; at && outcome.key.isEmpty(); at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        // Keys are stored as Base64 text, so a value that does not decode to kKeyBytes bytes is
        // passed over.
        const QByteArray key = QByteArray::fromBase64(QByteArray(secret_value_get_text(value)));
        secret_value_unref(value);
        if (key.size() == kKeyBytes)
            outcome.key = key;
    }
    const bool anyItem = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (!outcome.key.isEmpty()) {
        g_object_unref(service);
        return outcome;
    }
    // At least one item exists but none gave a usable key, so this fails instead of creating one:
    // "locked" if any item was locked, otherwise "damaged".
    if (anyItem) {
        g_object_unref(service);
        outcome.error = locked ? QStringLiteral("the keyring that holds the master key is locked")
                               : QStringLiteral("the master key in the secret store is damaged");
        return outcome;
    }

    // Only reached when the search found no item for this store.
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    const QByteArray encoded = key.toBase64();
    secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Orvela local store key",
                               encoded.constData(), nullptr, &error, "store", storeId.constData(), nullptr);
    g_object_unref(service);
    if (error) {
        // The new key was never stored, so its bytes are wiped before the failure is returned.
        key.fill('\0');
        outcome.error = QStringLiteral("cannot store the master key: ") + takeError(error);
        return outcome;
    }
    outcome.key = key;
    return outcome;
}

}  // namespace

SecretServiceKeyStore::SecretServiceKeyStore(QString storeId) : storeId_(std::move(storeId)) {}

// Wipes the cached key so it does not stay in freed memory.
SecretServiceKeyStore::~SecretServiceKeyStore() {
    if (key_)
        sodium_memzero(key_->data(), static_cast<size_t>(key_->size()));
}

// Answers in this order: the cached key, the remembered unavailability, then one worker lookup
// shared by every caller that arrives while it runs.
QCoro::Task<Result<QByteArray>> SecretServiceKeyStore::obtainKey() {
    if (key_)
        co_return Result<QByteArray>::ok(*key_);
    if (unavailable_)
        co_return Result<QByteArray>::error(makeError<StorageFailure>(*unavailable_));
    if (!pending_)
        pending_ = QtConcurrent::run(lookupOrCreate, storeId_.toUtf8());
    // A copy of the future, because another caller resumed from the same lookup may reset pending_
    // while this one is still suspended.
    const QFuture<Outcome> pending = *pending_;
    const Outcome outcome = co_await pending;
    if (!outcome.error.isEmpty()) {
        if (outcome.unavailable) {
            // No Secret Service at all: say so once, and keep answering without asking again.
            // Credentials then live in memory for this session; nothing is written in the clear.
            if (!unavailable_)
                appLogger().error(
                    QStringLiteral("No secret store is available: credentials are kept for this "
                                   "session only and are not written to disk (") +
                    outcome.error + QLatin1Char(')'));
            // From now on obtainKey fails at its second check without starting a worker.
            unavailable_ = outcome.error;
            co_return Result<QByteArray>::error(makeError<StorageFailure>(outcome.error));
        }
        pending_.reset();  // the next call asks the secret store again
        co_return Result<QByteArray>::error(makeError<StorageFailure>(outcome.error));
    }
    // Cached, so every later call returns at the first check.
    key_ = outcome.key;
    co_return Result<QByteArray>::ok(outcome.key);
}

// libsodium must be initialised before randombytes_buf or secretbox are used; a failure throws
// from the constructor.
CredentialProtector::CredentialProtector(std::unique_ptr<MasterKeyStore> keys) : keys_(std::move(keys)) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

QCoro::Task<Result<QString>> CredentialProtector::seal(QByteArray plaintext) {
    const Result<QByteArray> key = co_await keys_->obtainKey();
    if (!key)
        co_return Result<QString>::error(key.error());

    // Layout is nonce || MAC || ciphertext. A 10-byte plaintext gives 24 + 16 + 10 = 50 bytes,
    // which Base64 turns into 68 characters, 71 with "v1:".
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // The ciphertext, with its MAC in front of it, is written right after the nonce, which is read
    // back from the start of the same buffer.
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plaintext.constData()),
                          static_cast<unsigned long long>(plaintext.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.value().constData()));
    sodium_memzero(plaintext.data(), static_cast<size_t>(plaintext.size()));
    co_return Result<QString>::ok(kVersionPrefix + QString::fromLatin1(box.toBase64()));
}

QCoro::Task<Result<QByteArray>> CredentialProtector::open(QString sealed) {
    // The prefix and the length are checked before the key is asked for, so malformed text fails
    // without touching the secret store.
    if (!sealed.startsWith(kVersionPrefix)) {
        co_return Result<QByteArray>::error(
            makeError<FormatFailure>(QStringLiteral("protected value has an unknown format version")));
    }
    const auto decoded = QByteArray::fromBase64Encoding(sealed.mid(kVersionPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // AbortOnBase64DecodingErrors rejects text that is not Base64; fewer than 40 bytes cannot hold
    // both a nonce and a MAC.
    if (!decoded || decoded.decoded.size() < overhead) {
        co_return Result<QByteArray>::error(
            makeError<FormatFailure>(QStringLiteral("protected value is damaged")));
    }
    const Result<QByteArray> key = co_await keys_->obtainKey();
    if (!key)
        co_return Result<QByteArray>::error(key.error());

    const QByteArray& box = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // The plaintext is the box minus the 40 bytes of overhead; the input handed to libsodium is
    // everything after the nonce, MAC included.
    QByteArray plaintext(box.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plaintext.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box.size() - crypto_secretbox_NONCEBYTES), nonce,
            reinterpret_cast<const unsigned char*>(key.value().constData())) != 0) {
        // Any changed byte or a different key makes authentication fail, and no part of the
        // plaintext is returned.
        co_return Result<QByteArray>::error(makeError<FormatFailure>(QStringLiteral(
            "protected value failed authentication (tampered with, or sealed under another key)")));
    }
    co_return Result<QByteArray>::ok(std::move(plaintext));
}

}  // namespace orvela::shell
