/*
 * Encodes a location as one newline-ended UTF-8 line, and reads such a line back from the bytes a
 * socket has received so far.
 */
#include "app/shell/hand_off_message.h"

#include <algorithm>

namespace orvela::shell {

namespace {

constexpr char kEnd = '\n';

}  // namespace

QByteArray handOffMessage(const QString& location) {
    QByteArray message = location.toUtf8().left(kMaxHandOffBytes);
    message.replace(kEnd, ' ');
    message.append(kEnd);
    return message;
}

HandOffRead readHandOffMessage(QByteArrayView received) {
    const qsizetype end = received.indexOf(kEnd);
    if (end < 0) {
        if (received.size() > kMaxHandOffBytes + 1)
            return {HandOffRead::Status::Refused, {}, 0};
        return {};
    }
    // For a newline at index 10000, consumed is min(10001, 8193) = 8193, so the rest of that line
    // stays unread.
    const qsizetype consumed = std::min(end + 1, kMaxHandOffBytes + 1);
    return {HandOffRead::Status::Complete, QString::fromUtf8(received.first(consumed)).trimmed(), consumed};
}

}  // namespace orvela::shell
