// What a later start sends the running client over the local socket. Whatever arrives, the
// reader waits for a line's end, refuses an endless line once it is longer than any message, and
// takes one bounded line; and whatever location a start is given, its message reads back whole.
#include "app/shell/hand_off_message.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>

#include <cstdint>

using orvela::fuzz::require;
using orvela::shell::HandOffRead;
using orvela::shell::kMaxHandOffBytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const HandOffRead read = orvela::shell::readHandOffMessage(bytes);
    const qsizetype end = bytes.indexOf('\n');
    switch (read.status) {
        case HandOffRead::Status::Waiting:
            require(end < 0 && bytes.size() <= kMaxHandOffBytes + 1,
                    "waits although the message is complete or too long");
            require(read.location.isEmpty() && read.consumed == 0, "waits with something read");
            break;
        case HandOffRead::Status::Refused:
            require(end < 0 && bytes.size() > kMaxHandOffBytes + 1,
                    "refuses a message that may still be one");
            break;
        case HandOffRead::Status::Complete:
            require(end >= 0, "complete without a line's end");
            require(read.consumed >= 1 && read.consumed <= end + 1 && read.consumed <= kMaxHandOffBytes + 1,
                    "reads past the line or the limit");
            require(!read.location.contains(QLatin1Char('\n')), "a location holding a line's end");
            require(read.location == read.location.trimmed(), "a location with white space around it");
            break;
    }

    // The same bytes as the location a start was given: its message is one line within the limit
    // and reads back as the location, whole when it fits.
    const QString location = QString::fromUtf8(bytes);
    const QByteArray message = orvela::shell::handOffMessage(location);
    require(message.endsWith('\n') && message.count('\n') == 1, "a message that is not one line");
    require(message.size() <= kMaxHandOffBytes + 1, "a message longer than a client reads");
    const HandOffRead back = orvela::shell::readHandOffMessage(message);
    require(back.status == HandOffRead::Status::Complete && back.consumed == message.size(),
            "a message that does not read back in one piece");
    if (location.toUtf8().size() <= kMaxHandOffBytes && !location.contains(QLatin1Char('\n')))
        require(back.location == location.trimmed(), "a location that reads back changed");
    return 0;
}
