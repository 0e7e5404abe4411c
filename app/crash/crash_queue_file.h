#pragma once
// The on-disk form of the reports waiting to be sent: a first line "orvela-crash-queue 1", then
// for each envelope, oldest first, its length in bytes in decimal on a line of its own, the
// envelope, and a newline. The reader takes outside input (a file that may be damaged or
// planted), so it checks every length and envelope header and never trusts a size.

#include <QByteArray>
#include <QString>

#include <deque>

namespace orvela::crash {

struct QueueFile {
    static constexpr char kMagic[] = "orvela-crash-queue 1\n";
    // No envelope the client makes comes near this; a larger length is damage.
    static constexpr qsizetype kMaxEnvelopeBytes = 1024 * 1024;
    // Never more entries than this are read, whatever the file holds.
    static constexpr qsizetype kMaxEntries = 1000;

    struct Parsed {
        // The envelopes read before any damage.
        std::deque<QByteArray> entries;
        // Empty when the whole file was read; else what is wrong with it.
        QString problem;
    };

    [[nodiscard]] static QByteArray serialize(const std::deque<QByteArray>& entries);
    [[nodiscard]] static Parsed parse(const QByteArray& bytes);
};

}  // namespace orvela::crash
