/*
 * Turns configuration into Settings and derives the service addresses. load picks the file from
 * the arguments or beside the executable and passes its bytes to fromJson, which overlays the
 * document's keys on the defaults and checks them; every problem becomes a FormatFailure.
 * installSettings and settings share one process-wide slot, and addresses() is computed from it on
 * its first call.
 */
#include "app/shell/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvela::shell {

namespace {

using json = nlohmann::ordered_json;

// Prefixes the problem with the file's native path, so load reports which file failed.
Result<Settings> configError(const QString& file, const QString& problem) {
    return Result<Settings>::error(makeError<FormatFailure>(
        QStringLiteral("Cannot use configuration file %1: %2").arg(QDir::toNativeSeparators(file), problem)));
}

// Reads one optional text member; a member of another type is an error.
bool readText(const json& doc, const char* key, QString& out, QString& problem) {
    const auto it = doc.find(key);
    if (it == doc.end())
        return true;
    if (!it->is_string()) {
        problem = QStringLiteral("\"%1\" must be a text").arg(QString::fromUtf8(key));
        return false;
    }
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// An absent key leaves `out` unchanged; a present one must be text forming a valid absolute URL
// with a host and an allowed scheme.
bool readUrl(const json& doc, const char* key, QUrl& out, QString& problem, bool httpsOnly) {
    QString text;
    if (doc.find(key) == doc.end())
        return true;
    if (!readText(doc, key, text, problem))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const bool schemeOk =
        httpsOnly ? url.scheme() == QLatin1String("https")
                  : (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!url.isValid() || !schemeOk || url.host().isEmpty()) {
        problem = QStringLiteral("\"%1\" must be an absolute %2 address, not \"%3\"")
                      .arg(QString::fromUtf8(key),
                           httpsOnly ? QStringLiteral("https") : QStringLiteral("http(s)"), text);
        return false;
    }
    out = url;
    return true;
}

}  // namespace

Settings Settings::defaults() {
    return Settings{
        .serviceBaseUrl = QUrl(QStringLiteral("https://localhost:8443")),
        .crashReportDsn = QStringLiteral("https://orvela@localhost:8443/1"),
        .icpFilingPortalUrl = QUrl(QStringLiteral("https://beian.miit.gov.cn/")),
        .telecomServicePortalUrl = QUrl(QStringLiteral("https://tsm.miit.gov.cn/")),
        .icpFilingNumber = QStringLiteral("京ICP备00000000号-1A"),
        .icpLicenceNumber = QStringLiteral("京B2-00000000"),
        .iosAppStoreAppId = QStringLiteral("0000000000"),
        .extraCaCertificateFile = QString(),
    };
}

Result<Settings> Settings::fromJson(const QByteArray& bytes, const QString& baseDir) {
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    const json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return Result<Settings>::error(makeError<FormatFailure>(QStringLiteral("not valid JSON")));
    if (!doc.is_object()) {
        return Result<Settings>::error(
            makeError<FormatFailure>(QStringLiteral("the document must be a JSON object")));
    }
    // Starting from the defaults is what lets absent keys keep them.
    Settings s = defaults();
    QString problem;
    QString caFile;
    // The chain stops at the first bad key, so `problem` holds only that key's message.
    const bool ok = readUrl(doc, "serviceBaseUrl", s.serviceBaseUrl, problem, /*httpsOnly=*/true) &&
                    readText(doc, "crashReportDsn", s.crashReportDsn, problem) &&
                    readUrl(doc, "icpFilingPortalUrl", s.icpFilingPortalUrl, problem, false) &&
                    readUrl(doc, "telecomServicePortalUrl", s.telecomServicePortalUrl, problem, false) &&
                    readText(doc, "icpFilingNumber", s.icpFilingNumber, problem) &&
                    readText(doc, "icpLicenceNumber", s.icpLicenceNumber, problem) &&
                    readText(doc, "iosAppStoreAppId", s.iosAppStoreAppId, problem) &&
                    readText(doc, "extraCaCertificateFile", caFile, problem);
    if (!ok)
        return Result<Settings>::error(makeError<FormatFailure>(problem));
    // withPath replaces the whole path, so a base path such as "/api" would be lost; only no path
    // or "/" is accepted.
    if (!s.serviceBaseUrl.path().isEmpty() && s.serviceBaseUrl.path() != QLatin1String("/")) {
        return Result<Settings>::error(
            makeError<FormatFailure>(QStringLiteral("\"serviceBaseUrl\" must have no path")));
    }
    // "~/ca.pem" becomes ca.pem in the home folder and "ca.pem" becomes ca.pem in baseDir; an
    // empty value keeps the default.
    if (caFile.startsWith(QLatin1String("~/")))
        s.extraCaCertificateFile = QDir::home().filePath(caFile.mid(2));
    else if (!caFile.isEmpty())
        s.extraCaCertificateFile = QDir(baseDir).absoluteFilePath(caFile);
    return Result<Settings>::ok(std::move(s));
}

Result<Settings> Settings::load(const QStringList& arguments, const QString& executableDir) {
    QString file;
    // The first --config form found wins; "--config=" with nothing after it leaves the name empty,
    // as if no file were given.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--config")) {
            if (i + 1 >= arguments.size()) {
                return Result<Settings>::error(
                    makeError<FormatFailure>(QStringLiteral("--config needs a file name")));
            }
            file = arguments[i + 1];
            break;
        }
        if (arg.startsWith(QLatin1String("--config="))) {
            // 9 is the length of "--config=".
            file = arg.mid(9);
            break;
        }
    }
    // Only the default file may be missing; a named file that cannot be opened is an error.
    const bool explicitFile = !file.isEmpty();
    if (!explicitFile) {
        file = QDir(executableDir).filePath(QStringLiteral("data/config.json"));
        if (!QFileInfo::exists(file))
            return Result<Settings>::ok(defaults());
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return configError(file, f.errorString());
    const QByteArray bytes = f.readAll();
    // Relative to the file itself, wherever a link to it lies (data/config.json installed).
    auto parsed = fromJson(bytes, QFileInfo(QFileInfo(file).canonicalFilePath()).absolutePath());
    if (!parsed) {
        return configError(file, errorAs<FormatFailure>(parsed.error())->message());
    }
    return parsed;
}

// Builds a fresh URL so query and fragment are not carried over; user info and port (-1 when
// unset) are.
QUrl withPath(const QUrl& base, const QString& path) {
    QUrl url;
    url.setScheme(base.scheme());
    url.setUserInfo(base.userInfo());
    url.setHost(base.host());
    url.setPort(base.port());
    url.setPath(path);
    return url;
}

Addresses::Addresses(const QUrl& base)
    : serviceBaseUrl(base),
      versionQueryUrl(withPath(base, QStringLiteral("/api/app_version/"))),
      appcastWindowsUrl(withPath(base, QStringLiteral("/appcast-win.xml"))),
      appcastMacUrl(withPath(base, QStringLiteral("/appcast.xml"))),
      privacyPolicyUrl(withPath(base, QStringLiteral("/privacy/"))),
      termsOfServiceUrl(withPath(base, QStringLiteral("/terms/"))),
      wechatUniversalLink(withPath(base, QStringLiteral("/app/wechat/"))) {
    // The socket address keeps the base's host, port and path and only switches the scheme to wss.
    chatSocketBaseUrl = base;
    chatSocketBaseUrl.setScheme(QStringLiteral("wss"));
}

namespace {
// A function-local static, so the slot exists before any call, whatever the initialisation order.
std::optional<Settings>& installed() {
    static std::optional<Settings> value;
    return value;
}
}  // namespace

void installSettings(const Settings& s) {
    if (!installed())
        installed() = s;
}

// Reading before any install stores the defaults, after which installSettings is ignored.
const Settings& settings() {
    if (!installed())
        installed() = Settings::defaults();
    return *installed();
}

const Addresses& addresses() {
    // Built from the settings seen on the first call, so it follows whatever settings() returns
    // then.
    static const Addresses derived(settings().serviceBaseUrl);
    return derived;
}

}  // namespace orvela::shell
