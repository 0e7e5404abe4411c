#pragma once
// What a later start sends the running client over the single-instance socket: one line of
// UTF-8 holding the location it was asked to open (empty: "show yourself"). Pure functions over
// bytes, so that the reading of whatever arrives on the socket can be checked on any input.
//
//   const HandOffRead read = readHandOffMessage(socket->peek(socket->bytesAvailable()));
//   if (read.status == HandOffRead::Status::Complete) socket->read(read.consumed);

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvela::shell {

// The longest location a client accepts, in bytes of UTF-8.
inline constexpr qsizetype kMaxHandOffBytes = 8 * 1024;

// The message that hands `location` over: cut to kMaxHandOffBytes, line breaks made spaces (the
// line ends the message), then the line's end.
[[nodiscard]] QByteArray handOffMessage(const QString& location);

struct HandOffRead {
    enum class Status {
        Waiting,   // no line's end yet: more may come
        Refused,   // longer than any message a client sends, with no end: not one of ours
        Complete,  // `location` holds the first line, of which `consumed` bytes are read
    };
    Status status = Status::Waiting;
    QString location;
    qsizetype consumed = 0;
};

// Reads the bytes received so far. A line longer than a message can be is cut after
// kMaxHandOffBytes + 1 bytes; the location is trimmed of surrounding white space.
[[nodiscard]] HandOffRead readHandOffMessage(QByteArrayView received);

}  // namespace orvela::shell
