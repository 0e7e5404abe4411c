#pragma once
// The routes of a port: method and path to a handler, with what the front door checks on a
// request's head before any of its body is read (the largest body the path takes, and whether the
// sender may send it at all). One table answers a port's requests and tells its gate both limits,
// so a route and its limits are written down once, side by side.
//
// A path is matched exactly, by a prefix (the rest is captured) or by a pattern (its groups are
// captured); the first route whose path and method match answers. A path that matches with the
// wrong method is answered 405 with the allowed methods in "Allow", or, for a table made with
// `WrongMethod::notFound`, as if no route had the path.
//
// Thread contract: built once, then read on the owning thread.

#include "devserver/devserver_gate.h"
#include "devserver/devserver_reply.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvela::devserver {

// The largest body a route takes unless it says otherwise: a JSON call.
inline constexpr qsizetype kJsonBodyLimit = 64 * 1024;

// The name of a method as it stands in a request line and in "Allow" ("GET").
[[nodiscard]] QByteArray methodName(QHttpServerRequest::Method method);

class PathPattern {
public:
    static PathPattern exact(QString path);
    // Captures what follows the prefix.
    static PathPattern prefix(QString prefix);
    // A whole-path regular expression; captures its groups.
    static PathPattern pattern(const QString& expression);

    // What the path captured, or none when it does not match.
    [[nodiscard]] std::optional<QStringList> match(const QString& path) const;

private:
    enum class Kind { exact, prefix, pattern };
    PathPattern(Kind kind, QString text);

    Kind kind_;
    QString text_;
    QRegularExpression expression_;
};

// What a route asks of a request's head; `checkHead` turns a sender away before its body is read.
struct RouteLimits {
    qsizetype bodyLimit = kJsonBodyLimit;
    std::function<std::optional<Reply>(const RequestHead& head, const QStringList& captured)> checkHead;
};

template <class Call>
class RouteTable {
public:
    using Method = QHttpServerRequest::Method;
    using Handler = std::function<Reply(Call& call, const QStringList& captured)>;
    enum class WrongMethod { notAllowed, notFound };

    explicit RouteTable(WrongMethod wrongMethod = WrongMethod::notAllowed) : wrongMethod_(wrongMethod) {}

    // `method` none: any method.
    RouteTable& add(std::optional<Method> method, PathPattern path, Handler handler,
                    RouteLimits limits = {}) {
        routes_.push_back({method, std::move(path), std::move(handler), std::move(limits)});
        return *this;
    }

    // The answer of the route for `method` and `path`; none when no route has the path.
    [[nodiscard]] std::optional<Reply> answer(Method method, const QString& path, Call& call) const {
        QByteArray allowed;
        for (const Route& route : routes_) {
            const std::optional<QStringList> captured = route.path.match(path);
            if (!captured)
                continue;
            if (!route.method || *route.method == method)
                return route.handler(call, *captured);
            allowed += (allowed.isEmpty() ? "" : ", ") + methodName(*route.method);
        }
        if (allowed.isEmpty() || wrongMethod_ == WrongMethod::notFound)
            return std::nullopt;
        Reply reply =
            Reply::error(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("不支持该请求方法"));
        reply.headers.emplace_back("Allow", allowed);
        return reply;
    }

    // The largest body a request to `path` may carry (the first route with the path says).
    [[nodiscard]] qsizetype bodyLimit(const QString& path) const {
        for (const Route& route : routes_)
            if (route.path.match(path))
                return route.limits.bodyLimit;
        return kJsonBodyLimit;
    }

    // The answer that turns the request away on its head alone, or none.
    [[nodiscard]] std::optional<Reply> checkHead(const RequestHead& head) const {
        const QString path = head.url().path();
        for (const Route& route : routes_) {
            if (route.method && methodName(*route.method) != head.method)
                continue;
            if (const std::optional<QStringList> captured = route.path.match(path))
                return route.limits.checkHead ? route.limits.checkHead(head, *captured) : std::nullopt;
        }
        return std::nullopt;
    }

    // Hands both checks to the port's front door.
    void guard(ConnectionGate& gate) const {
        gate.bodyLimit = [this](const QString& path) {
            return bodyLimit(path);
        };
        gate.vetHead = [this](const RequestHead& head) -> std::optional<std::pair<int, QByteArray>> {
            if (auto refused = checkHead(head))
                return std::make_pair(refused->status, refused->body);
            return std::nullopt;
        };
    }

private:
    struct Route {
        std::optional<Method> method;
        PathPattern path;
        Handler handler;
        RouteLimits limits;
    };

    WrongMethod wrongMethod_;
    std::vector<Route> routes_;
};

}  // namespace orvela::devserver
