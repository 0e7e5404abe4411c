#include "app/crash/crash_scrubber.h"

#include "app/shell/secret.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace orvela::crash {

namespace {

using json = nlohmann::ordered_json;

// Members that identify the event or the program, never user text.
bool isStructural(const std::string& key) {
    static const QSet<QString> keys = {QStringLiteral("event_id"),   QStringLiteral("trace_id"),
                                       QStringLiteral("span_id"),    QStringLiteral("parent_span_id"),
                                       QStringLiteral("timestamp"),  QStringLiteral("start_timestamp"),
                                       QStringLiteral("release"),    QStringLiteral("platform"),
                                       QStringLiteral("level"),      QStringLiteral("sdk"),
                                       QStringLiteral("stacktrace"), QStringLiteral("frames"),
                                       QStringLiteral("debug_meta"), QStringLiteral("type"),
                                       QStringLiteral("environment")};
    return keys.contains(QString::fromStdString(key));
}

// Names of secrets as they are written in text: a name, then "=" or ":" (maybe quoted), then the value.
const QRegularExpression& namedValuePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("((?:access|refresh|auth|id|api|session|csrf|sms|verification|client)?[_-]?"
                       "(?:token|password|passwd|pwd|secret|code|key|authorization|cookie))"
                       "(\\s*[\"']?\\s*[=:]\\s*[\"']?)([^\\s&\"',;}\\]]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& authorizationPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(Token|Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]{6,}"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A word of 40 or more letters, digits, '-' or '_' with both letters and digits: the service's
// tokens and client ids are 40 characters; object keys and event ids (32) are left alone.
const QRegularExpression& tokenWordPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_-])(?=[A-Za-z0-9_-]*[0-9])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{40,}"
                       "(?![A-Za-z0-9_-])"));
    return pattern;
}

// "code: INVALID_SMS_CODE" or "code: 500" names an error, not a one-time code.
bool isErrorCode(const QString& name, const QString& value) {
    static const QRegularExpression constant(QStringLiteral("^(?:[A-Z][A-Z0-9_]*|[0-9]{1,3})$"));
    return name.endsWith(QLatin1String("code"), Qt::CaseInsensitive) && constant.match(value).hasMatch();
}

}  // namespace

bool Scrubber::isSecretName(const QString& name) {
    return isCredentialName(name);
}

QStringList Scrubber::secrets() const {
    QStringList values;
    for (const SecretSource& source : sources_) {
        for (QString value : source()) {
            value = value.trimmed();
            // An authorization value names its scheme; the secret is what follows.
            if (const qsizetype space = value.indexOf(QLatin1Char(' ')); space > 0)
                values << value.mid(space + 1).trimmed();
            if (value.size() >= 4)
                values << value;
        }
    }
    // Longest first, so that a secret containing another is replaced whole.
    std::sort(values.begin(), values.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return values;
}

QString Scrubber::scrubText(const QString& text) const {
    return scrubText(text, secrets());
}

QString Scrubber::scrubText(const QString& input, const QStringList& secrets) const {
    QString text = input;
    for (const QString& secret : secrets) {
        if (secret.size() >= 4)
            text.replace(secret, filtered());
    }
    text.replace(authorizationPattern(), QStringLiteral("\\1 ") + filtered());
    QString out;
    qsizetype last = 0;
    for (auto it = namedValuePattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // An authorization value already scrubbed ("Token [Filtered]") or an error code stays.
        if (m.captured(3) == filtered() ||
            QStringView(text).mid(m.capturedEnd(3)).startsWith(QLatin1Char(' ') + filtered()) ||
            isErrorCode(m.captured(1), m.captured(3)))
            continue;
        out += QStringView(text).mid(last, m.capturedStart(3) - last);
        out += filtered();
        last = m.capturedEnd(3);
    }
    out += QStringView(text).mid(last);
    out.replace(tokenWordPattern(), filtered());
    return out;
}

void Scrubber::scrubValue(json& value, const QStringList& secrets) const {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        const QString scrubbed = scrubText(text, secrets);
        if (scrubbed != text)
            value = scrubbed.toStdString();
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretName(QString::fromStdString(it.key())) && !it.value().is_null())
                it.value() = filtered().toStdString();
            else if (!isStructural(it.key()))
                scrubValue(it.value(), secrets);
        }
    } else if (value.is_array()) {
        for (json& element : value) scrubValue(element, secrets);
    }
}

void Scrubber::scrub(json& event) const {
    scrubValue(event, secrets());
}

}  // namespace orvela::crash
