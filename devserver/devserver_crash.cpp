/*
 * Splits a crash-report envelope into a header and typed items, keeps accepted envelopes as
 * owner-only files named by their UTC arrival time and a counter, and trims the folder by age,
 * total size and file count. `keep` writes first and then prunes, and the constructor prunes once
 * so that files from earlier runs fall under the limits too. `listing` re-reads and re-parses
 * every stored file, so it shows what is on disk rather than what arrived in this run. `takeFault`
 * uses up one unit of the configured fault per call and records each refusal.
 */
#include "devserver/devserver_crash.h"

#include "devserver/devserver_files.h"
#include "devserver/devserver_reply.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

namespace orvela::devserver {

namespace {

using json = nlohmann::ordered_json;

// A fixed width of 19 characters with zero padding, so name order is time order; the format string
// is also 19 characters long, which is why `listing` can cut a name's prefix with
// `kTimeFormat.size()`.
const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");

// Item types whose payload is an event-like JSON object.
bool isJsonItem(const QString& type) {
    // Items of these types fail the whole envelope unless their payload is a JSON object; any
    // other type, such as an attachment, may carry any bytes.
    static const QStringList types = {QStringLiteral("event"),       QStringLiteral("feedback"),
                                      QStringLiteral("transaction"), QStringLiteral("user_report"),
                                      QStringLiteral("session"),     QStringLiteral("client_report")};
    return types.contains(type);
}

// The JSON object in `bytes`; null when it is not one or nests too deep to be an event.
json parseObject(const QByteArray& bytes) {
    // The depth is checked before parsing, so deeply nested text never reaches the parser.
    if (!jsonNestingWithin(bytes, kMaxJsonDepth))
        return json();
    // With exceptions off, invalid text yields a discarded value, which is not an object, so it
    // comes back as null.
    json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    return value.is_object() ? std::move(value) : json();
}

bool isEventId(const json& value) {
    // Accepts 32 hex digits or the dashed 8-4-4-4-12 form, in either case.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{32}$|^[0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12}$"));
    return value.is_string() && pattern.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

}  // namespace

// `pos` always points at the start of the next line; a missing final newline pushes it to
// `body.size() + 1`, which ends the item loop.
std::optional<Envelope> parseEnvelope(const QByteArray& body, QString& problem) {
    const auto fail = [&problem](QString text) -> std::optional<Envelope> {
        problem = std::move(text);
        return std::nullopt;
    };
    const auto lineEnd = [&body](qsizetype from) {
        const qsizetype end = body.indexOf('\n', from);
        return end < 0 ? body.size() : end;
    };
    Envelope envelope;
    qsizetype pos = lineEnd(0);
    envelope.header = parseObject(body.left(pos));
    if (envelope.header.is_null())
        return fail(QStringLiteral("the envelope header is not a JSON object nested at most %1 deep")
                        .arg(kMaxJsonDepth));
    // An `event_id` is optional; it is checked only when present.
    if (const auto id = envelope.header.find("event_id"); id != envelope.header.end() && !isEventId(*id))
        return fail(QStringLiteral("the envelope header's event_id is not a UUID"));
    // If the header line had no newline, `pos` is now past the end, the loop never runs, and the
    // envelope fails for having no items.
    ++pos;
    while (pos < body.size()) {
        // One-based, for the error messages.
        const int number = int(envelope.items.size()) + 1;
        const qsizetype headerEnd = lineEnd(pos);
        const json header = parseObject(body.mid(pos, headerEnd - pos));
        const auto type = header.is_object() ? header.find("type") : header.end();
        if (header.is_null() || type == header.end() || !type->is_string() ||
            type->get<std::string>().empty()) {
            return fail(
                QStringLiteral(
                    "item %1: the item header is not a JSON object with a \"type\" (nested at most %2 deep)")
                    .arg(number)
                    .arg(kMaxJsonDepth));
        }
        EnvelopeItem item;
        item.type = QString::fromStdString(type->get<std::string>());
        // If the item header was the last line with no newline, `pos` is now one past the end;
        // both payload branches below handle that.
        pos = headerEnd + 1;
        QByteArray payload;
        if (const auto length = header.find("length"); length != header.end()) {
            if (!length->is_number_unsigned())
                return fail(QStringLiteral("item %1: \"length\" is not a byte count").arg(number));
            const auto bytes = length->get<std::uint64_t>();
            // The first test keeps `body.size() - pos` from going negative, and comparing as
            // unsigned avoids adding an untrusted length to `pos`; for example, a 10-byte body,
            // `pos` 8 and length 5 fails because 5 > 2.
            if (pos > body.size() || bytes > std::uint64_t(body.size() - pos))
                return fail(QStringLiteral("item %1: the payload is shorter than its length of %2 bytes")
                                .arg(number)
                                .arg(bytes));
            payload = body.mid(pos, qsizetype(bytes));
            pos += qsizetype(bytes);
            // The newline after a sized payload may be left out only at the very end of the body.
            if (pos < body.size()) {
                if (body[pos] != '\n')
                    return fail(QStringLiteral("item %1: no newline after the payload").arg(number));
                ++pos;
            }
        } else {
            // Without a length, the payload runs to the next newline or to the end; past the end
            // it is empty.
            const qsizetype end = pos > body.size() ? body.size() : lineEnd(pos);
            payload = body.mid(pos, end - pos);
            pos = end + 1;
        }
        item.length = payload.size();
        // Every payload is parsed; for types outside `isJsonItem` a payload that is not an object
        // simply stays null.
        item.payload = parseObject(payload);
        if (isJsonItem(item.type) && item.payload.is_null())
            return fail(
                QStringLiteral("item %1 (%2): the payload is not a JSON object nested at most %3 deep")
                    .arg(number)
                    .arg(item.type)
                    .arg(kMaxJsonDepth));
        envelope.items.push_back(std::move(item));
    }
    if (envelope.items.empty())
        return fail(QStringLiteral("the envelope has no items"));
    return envelope;
}

std::optional<CrashIntakeFault> CrashIntake::takeFault() {
    // Status 0 means no fault, whatever the count; the returned copy shows the count after this
    // use.
    if (fault_.remaining <= 0 || fault_.status == 0)
        return std::nullopt;
    --fault_.remaining;
    refused_.emplace_back(fault_.status, QDateTime::currentDateTimeUtc());
    // Once the history holds 1001 entries, the oldest is dropped, keeping 1000.
    if (refused_.size() > 1000)  // a fault of many refusals lists the latest
        refused_.erase(refused_.begin());
    return fault_;
}

CrashIntake::CrashIntake(QString folder, CrashIntakeLimits limits)
    : folder_(std::move(folder)), limits_(limits) {
    // Applies the limits to envelopes left by earlier runs before any new one arrives.
    prune();
}

void CrashIntake::prune() {
    // Names begin with the time received: name order is age order.
    const QDir dir(folder_);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.envelope")}, QDir::Files, QDir::Name);
    // The cutoff is formatted like the names, so a plain string comparison tells which files are
    // older than `maxAgeDays`.
    const QString oldest = QDateTime::currentDateTimeUtc().addDays(-limits_.maxAgeDays).toString(kTimeFormat);
    qint64 bytes = 0;
    for (const QFileInfo& file : files) bytes += file.size();
    qsizetype count = files.size();
    for (const QFileInfo& file : files) {
        // Removes from the oldest until all three limits hold; for example, with 2003 files within
        // the age and size limits and `maxFiles` 2000, the first three go.
        if (file.fileName() >= oldest && bytes <= limits_.maxBytes && count <= limits_.maxFiles)
            break;
        // A file that cannot be removed keeps its bytes and count in the totals, so the loop goes
        // on to newer files.
        if (QFile::remove(file.absoluteFilePath())) {
            bytes -= file.size();
            --count;
        }
    }
}

QString CrashIntake::keep(const QByteArray& body, QString& error) {
    // The folder may not exist yet at the first envelope.
    QDir().mkpath(folder_);
    // Time first, then a counter, so that names sort in the order of arrival across restarts.
    const QString name = QStringLiteral("%1-%2.envelope")
                             .arg(QDateTime::currentDateTimeUtc().toString(kTimeFormat))
                             .arg(++count_, 6, 10, QLatin1Char('0'));
    // Nothing is pruned when the write fails.
    if (!writeOwnerOnly(QDir(folder_).filePath(name), body, error))
        return {};
    prune();
    return name;
}

json CrashIntake::listing() const {
    json files = json::array();
    json events = json::array();
    // Every file name is listed; a file that cannot be opened or parsed contributes no events.
    QStringList names = QDir(folder_).entryList({QStringLiteral("*.envelope")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        files.push_back(name.toStdString());
        QFile file(QDir(folder_).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString problem;
        const std::optional<Envelope> envelope = parseEnvelope(file.readAll(), problem);
        if (!envelope)
            continue;
        // The arrival time comes from the name's prefix and is marked UTC because names are
        // formatted from the UTC clock.
        QDateTime received = QDateTime::fromString(name.left(kTimeFormat.size()), kTimeFormat);
        received.setTimeZone(QTimeZone::utc());
        for (const EnvelopeItem& item : envelope->items) {
            events.push_back({{"file", name.toStdString()},
                              {"receivedAt", received.toString(Qt::ISODateWithMs).toStdString()},
                              {"type", item.type.toStdString()},
                              {"event", item.payload}});
        }
    }
    json refused = json::array();
    for (const auto& [status, at] : refused_)
        refused.push_back({{"status", status}, {"at", at.toString(Qt::ISODateWithMs).toStdString()}});
    return {{"files", files}, {"events", events}, {"refused", refused}};
}

}  // namespace orvela::devserver
