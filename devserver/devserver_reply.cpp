/*
 * Turns Reply values into HTTP responses and provides small helpers for reading a request.
 * writeReply writes the status line, then a Content-Type only when there is a body, then the
 * length, "Connection: close" and the reply's own headers, and last the body.
 */
#include "devserver/devserver_reply.h"

#include "devserver/devserver_gate.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>

namespace orvela::devserver {

Reply Reply::error(int status, const QString& code, const QString& detail) {
    return Reply{status, errorBody(code, detail), QByteArrayLiteral("application/json"), {}};
}

void writeReply(QHttpServerResponder&& responder, const Reply& reply) {
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    if (!reply.body.isEmpty()) {
        QByteArray type = reply.contentType;
        // JSON and text/ types get an explicit UTF-8 charset; other types, such as image/png, are
        // sent as given.
        if (type == "application/json" || type.startsWith("text/"))
            type += "; charset=utf-8";
        responder.writeHeader("Content-Type", type);
    }
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeHeader("Connection", "close");
    for (const auto& [name, value] : reply.headers) responder.writeHeader(name, value);
    responder.writeBody(reply.body);
}

// Counts brackets in one pass, ignoring those inside strings. A backslash escape stops an escaped
// quote from ending a string. For example, [[1]] with maxDepth 1 fails at the second '['. The text
// is not otherwise validated.
bool jsonNestingWithin(const QByteArray& bytes, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

QByteArray requestHeader(const QHttpServerRequest& request, const QByteArray& lowerName) {
    // The first header whose name matches in any letter case wins.
    for (const auto& [name, value] : request.headers())
        if (name.toLower() == lowerName)
            return value;
    return {};
}

QByteArray requestMediaType(const QHttpServerRequest& request) {
    return requestHeader(request, "content-type").split(';').first().trimmed().toLower();
}

}  // namespace orvela::devserver
