#pragma once
// The program's only persistent key-value store: one JSON file per user under the
// application data folder, holding texts and lists of texts. Every write replaces the
// file atomically, so a crash mid-write leaves the previous content intact.
//
// The credential keys ("TOKEN", "SAVED_USERS") are sealed by a CredentialProtector before
// they reach the file and never appear in a log line. A credential value stored in the clear
// by an earlier version still reads unchanged and is sealed on its next write; a sealed value
// is stored as a JSON object, which no earlier version wrote, so the two cannot be confused.
//
//   const Result<std::optional<QString>> token = co_await store.read<QString>("TOKEN");
//   co_await store.write("TOKEN", std::nullopt);  // removes the key
//
// Thread contract: UI thread only. The store must outlive the operations it started.

#include "app/shell/credential_protector.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace orvela::shell {

class LocalStore {
public:
    using Value = std::variant<QString, QStringList>;

    // Stores `filePath` (created on the first write) with credential values sealed by `protector`.
    LocalStore(std::shared_ptr<CredentialProtector> protector, QString filePath = defaultFilePath());
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // The application's store: the default file, credentials sealed under a master key
    // kept in the Secret Service.
    [[nodiscard]] static std::unique_ptr<LocalStore> createDefault();

    // "local_store.json" in the per-user application data folder.
    [[nodiscard]] static QString defaultFilePath();
    // The keys whose values hold credentials.
    [[nodiscard]] static bool isCredentialKey(const QString& key);

    // The value of `key` as T (QString or QStringList), or none when the key is absent.
    // A value of the other kind is an error.
    template <class T>
    QCoro::Task<Result<std::optional<T>>> read(QString key);

    // Stores `value` under `key`; none removes the key. Writes to one key take effect in the
    // order they were called, even when an earlier one is still sealing its value: a write
    // that a later one has already overtaken is dropped instead of undoing it.
    QCoro::Task<Result<void>> write(QString key, std::optional<Value> value);

    [[nodiscard]] const QString& filePath() const { return filePath_; }

private:
    using Json = nlohmann::ordered_json;

    // Deeper than anything the store writes (an object of texts, lists and sealed values), far
    // short of what would exhaust the stack when the entries are copied or written out.
    static constexpr int kMaxDepth = 32;

    // Reads the file on first use; a failure is retried on the next call. A file nested deeper
    // than kMaxDepth is refused: set aside as "<file>.unreadable-<UTC time>" and replaced by an
    // empty store.
    Result<Json*> entries();
    Result<Json*> startAfresh(const QString& why);
    Result<void> save(const Json& entries);

    std::shared_ptr<CredentialProtector> protector_;
    QString filePath_;
    std::optional<Json> entries_;
    // Per key: the sequence number of the newest write called, and of the newest one applied.
    std::map<QString, quint64> writesCalled_;
    std::map<QString, quint64> writesApplied_;
};

}  // namespace orvela::shell
