/*
 * Keeps text and text-list values in one JSON object file, loaded lazily into entries_ and written
 * back whole on each write. Credential values are sealed by the protector and stored as an object
 * holding only the sealed text, so read treats any object value as protected and opens it before
 * checking its kind. Writes to a key are numbered when they start and recorded when applied, so a
 * slow seal that ends after a later write is dropped. A file nested too deep is renamed aside; one
 * that is not a JSON object is left in place and reported.
 */
#include "app/shell/local_store.h"

#include "app/shell/json_fields.h"
#include "app/shell/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvela::shell {

namespace {

using Json = nlohmann::ordered_json;

const char* const kProtected = "protected";

// Names the kind found in a stored value for read's mismatch message. Kinds other than text, list
// and object fall back to the library's type name, so a stored 5 reads as "a number".
QString kindName(const Json& value) {
    if (value.is_string())
        return QStringLiteral("a text");
    if (value.is_array())
        return QStringLiteral("a list of texts");
    if (value.is_object())
        return QStringLiteral("an object");
    return QStringLiteral("a %1").arg(QString::fromUtf8(value.type_name()));
}

template <class T>
std::optional<T> asKind(const Json& value);

template <>
std::optional<QString> asKind<QString>(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

// A list with any non-string item is refused as a whole, so ["a", 1] gives none instead of a
// partial list.
template <>
std::optional<QStringList> asKind<QStringList>(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    for (const Json& item : value) {
        if (!item.is_string())
            return std::nullopt;
        list << QString::fromStdString(item.get<std::string>());
    }
    return list;
}

// A text becomes a JSON string and a list becomes a JSON array of strings, the same shapes asKind
// reads back.
Json toJson(const LocalStore::Value& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return Json(text->toStdString());
    Json list = Json::array();
    for (const QString& item : std::get<QStringList>(value)) list.push_back(item.toStdString());
    return list;
}

QString valueText(const LocalStore::Value& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return textOf(std::get<QStringList>(value));
}

// The key and, unless it holds a credential, the value: what a log line may show.
QString describe(const QString& key, const std::optional<QString>& value) {
    QString text = QLatin1Char('"') + key + QLatin1Char('"');
    // Credential values never reach log text; only the key is shown.
    if (value && !LocalStore::isCredentialKey(key))
        text += QStringLiteral(" = ") + *value;
    return text;
}

QString valueTypeName(const LocalStore::Value& value) {
    return std::holds_alternative<QString>(value) ? typeName<QString>() : typeName<QStringList>();
}

}  // namespace

LocalStore::LocalStore(std::shared_ptr<CredentialProtector> protector, QString filePath)
    : protector_(std::move(protector)), filePath_(std::move(filePath)) {}

std::unique_ptr<LocalStore> LocalStore::createDefault() {
    const QString path = defaultFilePath();
    auto protector = std::make_shared<CredentialProtector>(std::make_unique<SecretServiceKeyStore>(path));
    return std::make_unique<LocalStore>(std::move(protector), path);
}

QString LocalStore::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("local_store.json"));
}

bool LocalStore::isCredentialKey(const QString& key) {
    return key == QLatin1String("TOKEN") || key == QLatin1String("SAVED_USERS");
}

// Returns a pointer into the cached entries_, so later writes change what it points at. A failure
// leaves the cache unset, so the next call tries the file again.
Result<LocalStore::Json*> LocalStore::entries() {
    if (entries_)
        return Result<Json*>::ok(&*entries_);
    QFile file(filePath_);
    if (!file.exists()) {
        entries_ = Json::object();
        return Result<Json*>::ok(&*entries_);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<Json*>::error(
            makeError<StorageFailure>(QStringLiteral("cannot open %1: %2")
                                          .arg(QDir::toNativeSeparators(filePath_), file.errorString())));
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Depth is checked before parsing because a document nested that deep could not be copied or
    // saved again; such a file is set aside instead of failing every later start.
    if (json_fields::nestsDeeperThan(bytes, kMaxDepth))
        return startAfresh(QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth));
    Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Left as it is: overwriting would lose whatever can still be recovered by hand.
        return Result<Json*>::error(makeError<FormatFailure>(
            QStringLiteral("%1 is not a JSON object").arg(QDir::toNativeSeparators(filePath_))));
    }
    entries_ = std::move(doc);
    return Result<Json*>::ok(&*entries_);
}

Result<LocalStore::Json*> LocalStore::startAfresh(const QString& why) {
    // Kept under a name no later start reads, so that nothing in it is lost.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath_ + QStringLiteral(".unreadable-") + stamp;
    // If the stamped name exists, tries "-2", "-3" and so on after the stamp until a free name is
    // found.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = filePath_ + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    // If the rename fails, the file stays where it is and the store does not open, so nothing in
    // it is overwritten later.
    if (!QFile::rename(filePath_, aside)) {
        return Result<Json*>::error(
            makeError<StorageFailure>(QStringLiteral("%1 is %2 and cannot be set aside")
                                          .arg(QDir::toNativeSeparators(filePath_), why)));
    }
    appLogger().warning(
        QStringLiteral("Refused the local store %1 (%2): kept it as %3 and started from an empty store")
            .arg(QDir::toNativeSeparators(filePath_), why, QDir::toNativeSeparators(aside)));
    entries_ = Json::object();
    return Result<Json*>::ok(&*entries_);
}

// Writes the JSON it is given, not entries_, so write can update the cache only after the disk
// copy succeeds.
Result<void> LocalStore::save(const Json& entries) {
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        return Result<void>::error(makeError<StorageFailure>(
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder))));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous store intact. Owner-only permissions are set before any bytes are
    // written.
    QSaveFile file(filePath_);
    const QByteArray bytes = QByteArray::fromStdString(entries.dump(2));
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        return Result<void>::error(
            makeError<StorageFailure>(QStringLiteral("cannot write %1: %2")
                                          .arg(QDir::toNativeSeparators(filePath_), file.errorString())));
    }
    return Result<void>::ok();
}

template <class T>
QCoro::Task<Result<std::optional<T>>> LocalStore::read(QString key) {
    using Out = Result<std::optional<T>>;
    const QString type = typeName<T>();
    const auto fail = [&](const Error& error) {
        appLogger().warning(QStringLiteral("Failed to read %1 %2").arg(type, describe(key, std::nullopt)),
                            error);
        return Out::error(error);
    };

    const Result<Json*> opened = entries();
    if (!opened)
        co_return fail(opened.error());
    const Json& all = *opened.value();
    const auto it = all.find(key.toStdString());
    if (it == all.end()) {
        appLogger().debug(QStringLiteral("Read %1 %2: absent").arg(type, describe(key, std::nullopt)));
        co_return Out::ok(std::nullopt);
    }
    Json stored = *it;  // a copy: the store may change while the value is being opened

    // An object is the protected form that write produces; any other JSON is read directly as the
    // requested kind.
    if (stored.is_object()) {
        const auto sealed = stored.find(kProtected);
        if (sealed == stored.end() || !sealed->is_string()) {
            co_return fail(
                makeError<FormatFailure>(QStringLiteral("\"%1\" holds an unknown kind of value").arg(key)));
        }
        const Result<QByteArray> plain =
            co_await protector_->open(QString::fromStdString(sealed->get<std::string>()));
        if (!plain)
            co_return fail(plain.error());
        // The opened plain text gets the same depth check as the file; too deep and invalid both
        // count as damaged.
        stored = json_fields::nestsDeeperThan(plain.value(), kMaxDepth)
                     ? Json(Json::value_t::discarded)
                     : Json::parse(plain.value().constBegin(), plain.value().constEnd(), nullptr, false);
        if (stored.is_discarded()) {
            co_return fail(
                makeError<FormatFailure>(QStringLiteral("\"%1\" holds a damaged protected value").arg(key)));
        }
    }
    // A list read as a text, or a text read as a list, fails instead of being converted.
    std::optional<T> value = asKind<T>(stored);
    if (!value) {
        co_return fail(makeError<FormatFailure>(
            QStringLiteral("\"%1\" holds %2, not %3").arg(key, kindName(stored), type)));
    }
    appLogger().debug(QStringLiteral("Read %1 %2").arg(type, describe(key, textOf(*value))));
    co_return Out::ok(std::move(value));
}

template QCoro::Task<Result<std::optional<QString>>> LocalStore::read<QString>(QString key);
template QCoro::Task<Result<std::optional<QStringList>>> LocalStore::read<QStringList>(QString key);

QCoro::Task<Result<void>> LocalStore::write(QString key, std::optional<Value> value) {
    const QString type = value ? valueTypeName(*value) : QStringLiteral("Null");
    const auto fail = [&](const Error& error) {
        appLogger().warning(QStringLiteral("Failed to write %1 %2").arg(type, describe(key, std::nullopt)),
                            error);
        return Result<void>::error(error);
    };

    // Fails early when the store cannot be opened; the entries are fetched again after sealing,
    // because they may change while this write waits.
    if (!entries())
        co_return fail(entries().error());
    // The per-key count of started writes numbers this one: two writes to "TOKEN" started in turn
    // get 1 and 2.
    const quint64 sequence = ++writesCalled_[key];

    Json stored;
    if (!value) {
        appLogger().debug(QStringLiteral("Removing %1").arg(describe(key, std::nullopt)));
    } else {
        const QString text = valueText(*value);
        appLogger().debug(QStringLiteral("Saving %1 %2").arg(type, describe(key, text)));
        stored = toJson(*value);
        // The serialised JSON string or list is what gets sealed, and read parses it back after
        // opening.
        if (isCredentialKey(key)) {
            const Result<QString> sealed =
                co_await protector_->seal(QByteArray::fromStdString(stored.dump()));
            if (!sealed)
                co_return fail(sealed.error());
            stored = Json{{kProtected, sealed.value().toStdString()}};
        }
    }

    // A later write to this key finished while this one was sealing: applying this one now
    // would bring back the older value (a sign-out would restore the token it removed).
    quint64& applied = writesApplied_[key];
    // For example, write 1 (sign in) is still sealing when write 2 (sign out, with nothing to
    // seal) applies and sets applied to 2. Write 1 then sees 2 > 1 and reports success without
    // touching the file.
    if (applied > sequence) {
        appLogger().debug(
            QStringLiteral("Dropped an overtaken write of %1").arg(describe(key, std::nullopt)));
        co_return Result<void>::ok();
    }

    // Applied to the entries as they are now: another write may have finished meanwhile.
    const Result<Json*> opened = entries();
    if (!opened)
        co_return fail(opened.error());
    // Changes are made on a copy and moved into the cache only after save succeeds, so a failed
    // save leaves memory matching the file.
    Json next = *opened.value();
    if (value) {
        next[key.toStdString()] = std::move(stored);
    } else {
        next.erase(key.toStdString());
    }
    const Result<void> saved = save(next);
    if (!saved)
        co_return fail(saved.error());
    *opened.value() = std::move(next);
    // Recorded only after a successful save, so a failed write never causes an older write still
    // in flight to be dropped.
    applied = sequence;
    if (value)
        appLogger().debug(QStringLiteral("Saved %1 %2").arg(type, describe(key, valueText(*value))));
    co_return Result<void>::ok();
}

}  // namespace orvela::shell
