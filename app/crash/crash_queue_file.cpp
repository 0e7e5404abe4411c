/*
 * Reads and writes the queue file's layout. serialize writes the magic line, then for each
 * envelope its decimal length, a newline, the bytes and a newline. parse walks that layout back
 * with bounds checks and stops at the first problem, returning the envelopes read so far along
 * with a description of what is wrong.
 */
#include "app/crash/crash_queue_file.h"

#include <nlohmann/json.hpp>

namespace orvela::crash {

namespace {

// An envelope starts with a header line holding a JSON object.
bool looksLikeEnvelope(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\n');
    // end is -1 when there is no newline and 0 when the header line is empty; both are rejected
    // before parsing.
    if (end <= 0)
        return false;
    // With exceptions off, bad JSON yields a discarded value, which is not an object, so the check
    // below fails instead of throwing.
    const auto header = nlohmann::json::parse(bytes.constBegin(), bytes.constBegin() + end, nullptr,
                                              /*allow_exceptions=*/false);
    return header.is_object();
}

}  // namespace

QByteArray QueueFile::serialize(const std::deque<QByteArray>& entries) {
    QByteArray bytes(kMagic);
    for (const QByteArray& entry : entries) {
        bytes += QByteArray::number(entry.size());
        bytes += '\n';
        bytes += entry;
        bytes += '\n';
    }
    return bytes;
}

QueueFile::Parsed QueueFile::parse(const QByteArray& bytes) {
    Parsed parsed;
    const auto fail = [&parsed](QString problem) {
        parsed.problem = std::move(problem);
        return std::move(parsed);
    };
    const QByteArray magic(kMagic);
    if (!bytes.startsWith(magic))
        return fail(QStringLiteral("it does not start with \"orvela-crash-queue 1\""));
    qsizetype pos = magic.size();
    while (pos < bytes.size()) {
        const int number = int(parsed.entries.size()) + 1;
        // Checked before each entry, so a file of exactly kMaxEntries entries reads fully, and one
        // more fails with kMaxEntries kept.
        if (qsizetype(parsed.entries.size()) >= kMaxEntries)
            return fail(QStringLiteral("it holds more than %1 entries").arg(kMaxEntries));
        const qsizetype lineEnd = bytes.indexOf('\n', pos);
        // At most 7 digits: the largest allowed length has 7.
        if (lineEnd < 0 || lineEnd == pos || lineEnd - pos > 7)
            return fail(QStringLiteral("entry %1 has no length line").arg(number));
        qsizetype length = 0;
        for (qsizetype i = pos; i < lineEnd; ++i) {
            const char c = bytes[i];
            if (c < '0' || c > '9')
                return fail(QStringLiteral("entry %1 has a length that is not a number").arg(number));
            length = length * 10 + (c - '0');
        }
        if (length == 0 || length > kMaxEnvelopeBytes)
            return fail(
                QStringLiteral("entry %1 has an impossible length of %2 bytes").arg(number).arg(length));
        const qsizetype start = lineEnd + 1;
        // Leaves room for the byte after the envelope, so bytes[start + length] is in range: with
        // start 30 and length 5, size must be at least 36.
        if (length > bytes.size() - start - 1)
            return fail(QStringLiteral("entry %1 is cut short").arg(number));
        if (bytes[start + length] != '\n')
            return fail(QStringLiteral("entry %1 does not end where its length says").arg(number));
        QByteArray entry = bytes.mid(start, length);
        if (!looksLikeEnvelope(entry))
            return fail(QStringLiteral("entry %1 is not an envelope").arg(number));
        parsed.entries.push_back(std::move(entry));
        pos = start + length + 1;
    }
    return parsed;
}

}  // namespace orvela::crash
