#pragma once
// An HTTP answer of the service, written through QHttpServer with "Connection: close".

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

class QHttpServerRequest;
class QHttpServerResponder;

namespace orvela::devserver {

struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("application/json");
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static Reply json(const nlohmann::ordered_json& body, int status = 200) {
        return Reply{
            status, QByteArray::fromStdString(body.dump()), QByteArrayLiteral("application/json"), {}};
    }
    // An ApiErrorDetail body: {"code": code, "detail": detail or null}.
    static Reply error(int status, const QString& code, const QString& detail = QString());
    static Reply bytes(QByteArray body, QByteArray contentType, int status = 200) {
        return Reply{status, std::move(body), std::move(contentType), {}};
    }
    static Reply empty(int status = 204) { return Reply{status, {}, {}, {}}; }
};

void writeReply(QHttpServerResponder&& responder, const Reply& reply);

// Whether the JSON text in `bytes` nests arrays and objects at most `maxDepth` deep. Checked
// before parsing: a document nested hundreds of thousands deep would exhaust the stack of the
// recursive steps that follow a parse (copying, printing).
[[nodiscard]] bool jsonNestingWithin(const QByteArray& bytes, int maxDepth);
// The nesting every JSON document the service reads is held to.
inline constexpr int kMaxJsonDepth = 128;

// The value of a request header (`lowerName` in lower case), empty when it is absent.
[[nodiscard]] QByteArray requestHeader(const QHttpServerRequest& request, const QByteArray& lowerName);
// The media type of a request's body, in lower case without parameters ("application/json").
[[nodiscard]] QByteArray requestMediaType(const QHttpServerRequest& request);

}  // namespace orvela::devserver
