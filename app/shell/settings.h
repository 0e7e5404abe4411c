#pragma once
// Deployment settings and the service addresses derived from them.
//
// Settings come from a JSON configuration file: `--config FILE` among the entry-point
// arguments, else "data/config.json" beside the executable, else the compiled-in defaults,
// which point at the local lesson service. A file that exists but cannot be read or parsed
// stops start-up: a broken deployment must not silently run against the defaults.
//
// The process-wide values are installed once at start-up (`installSettings`) and read with
// `settings()` / `addresses()`; tests build `Settings` and `Addresses` directly.

#include "app/shell/result.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace orvela::shell {

#ifdef ORVELA_STRICT_COMPLIANCE
inline constexpr bool kStrictCompliance = true;
#else
inline constexpr bool kStrictCompliance = false;
#endif

struct Settings {
    QUrl serviceBaseUrl;
    QString crashReportDsn;
    QUrl icpFilingPortalUrl;
    QUrl telecomServicePortalUrl;
    QString icpFilingNumber;
    QString icpLicenceNumber;
    QString iosAppStoreAppId;
    // A PEM file of extra certificate authorities trusted besides the system's (absolute path).
    QString extraCaCertificateFile;

    static QString typeName() { return QStringLiteral("Settings"); }
    bool operator==(const Settings&) const = default;

    [[nodiscard]] static Settings defaults();

    // Reads a configuration document. Keys that are absent keep their defaults; a relative
    // "extraCaCertificateFile" is taken relative to `baseDir` (the file's folder), one that
    // starts with "~/" relative to the user's home folder.
    [[nodiscard]] static Result<Settings> fromJson(const QByteArray& json, const QString& baseDir);

    // Finds and reads the configuration file for these entry-point arguments.
    [[nodiscard]] static Result<Settings> load(const QStringList& arguments, const QString& executableDir);
};

// `base` with its whole path replaced; scheme, host and port kept, query and fragment dropped.
[[nodiscard]] QUrl withPath(const QUrl& base, const QString& path);

// Every address derived from `serviceBaseUrl`, computed once at construction.
struct Addresses {
    explicit Addresses(const QUrl& serviceBaseUrl);

    QUrl serviceBaseUrl;
    QUrl chatSocketBaseUrl;
    QUrl versionQueryUrl;
    QUrl appcastWindowsUrl;
    QUrl appcastMacUrl;
    QUrl privacyPolicyUrl;
    QUrl termsOfServiceUrl;
    QUrl wechatUniversalLink;
};

inline const QString kApiPrefix = QStringLiteral("/api");

// Installs the process-wide settings; the first call wins, later calls are ignored.
void installSettings(const Settings& settings);
// The installed settings (the defaults when none were installed).
[[nodiscard]] const Settings& settings();
// Derived from settings().serviceBaseUrl on first use and cached for the life of the process.
[[nodiscard]] const Addresses& addresses();

}  // namespace orvela::shell
