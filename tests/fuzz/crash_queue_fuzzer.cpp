// The crash-report queue file. Whatever the bytes, reading keeps only well-formed envelopes of a
// sane size, says what is wrong when it stops early, and what it kept writes back to a file that
// reads the same with nothing wrong.
#include "app/crash/crash_queue_file.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>

#include <cstdint>

using orvela::crash::QueueFile;
using orvela::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QueueFile::Parsed parsed = QueueFile::parse(bytes);
    require(qsizetype(parsed.entries.size()) <= QueueFile::kMaxEntries, "more entries kept than allowed");
    qsizetype total = 0;
    for (const QByteArray& entry : parsed.entries) {
        require(!entry.isEmpty() && entry.size() <= QueueFile::kMaxEnvelopeBytes,
                "an entry of impossible size");
        require(entry.indexOf('\n') > 0, "an entry without an envelope header line");
        total += entry.size();
    }
    require(total <= bytes.size(), "more bytes kept than read");
    // The reader accepts spellings the writer never produces (the header's spacing, say), so only
    // what was kept must survive a round trip, not the bytes.
    const QByteArray written = QueueFile::serialize(parsed.entries);
    const QueueFile::Parsed again = QueueFile::parse(written);
    require(again.problem.isEmpty(), "what was kept does not read back cleanly");
    require(again.entries == parsed.entries, "what was kept reads back differently");
    return 0;
}
