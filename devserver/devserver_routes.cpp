/*
 * Holds the non-template parts of routing: the method-name table used for "Allow" and for method
 * checks, and PathPattern. PathPattern keeps its kind and text, and for patterns it compiles an
 * anchored regular expression once at construction, so each match must cover the whole path.
 */
#include "devserver/devserver_routes.h"

namespace orvela::devserver {

QByteArray methodName(QHttpServerRequest::Method method) {
    using Method = QHttpServerRequest::Method;
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
        case Method::Post:
            return "POST";
        case Method::Head:
            return "HEAD";
        case Method::Options:
            return "OPTIONS";
        case Method::Patch:
            return "PATCH";
        case Method::Connect:
            return "CONNECT";
        case Method::Trace:
            return "TRACE";
        default:
            return {};
    }
}

PathPattern::PathPattern(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {
    if (kind_ == Kind::pattern)
        expression_ = QRegularExpression(QRegularExpression::anchoredPattern(text_));
}

PathPattern PathPattern::exact(QString path) {
    return PathPattern(Kind::exact, std::move(path));
}

PathPattern PathPattern::prefix(QString prefix) {
    return PathPattern(Kind::prefix, std::move(prefix));
}

PathPattern PathPattern::pattern(const QString& expression) {
    return PathPattern(Kind::pattern, expression);
}

std::optional<QStringList> PathPattern::match(const QString& path) const {
    switch (kind_) {
        case Kind::exact:
            if (path == text_)
                return QStringList();
            return std::nullopt;
        case Kind::prefix:
            // The remainder after the prefix is the single capture. For prefix "/boards/" and path
            // "/boards/7.png" it is "7.png"; a path equal to the prefix gives one empty capture.
            if (path.startsWith(text_))
                return QStringList{path.mid(text_.size())};
            return std::nullopt;
        case Kind::pattern: {
            const QRegularExpressionMatch m = expression_.match(path);
            if (!m.hasMatch())
                return std::nullopt;
            QStringList captured = m.capturedTexts();
            // Entry 0 is the whole match; it is dropped so the list holds only the groups, in
            // order.
            captured.removeFirst();
            return captured;
        }
    }
    // Not reached for any of the three kinds; it keeps the function from ending without a return
    // value.
    return std::nullopt;
}

}  // namespace orvela::devserver
