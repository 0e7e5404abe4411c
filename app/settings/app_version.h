#pragma once
// The application's version and build number as the About page shows them ("v1.1.7-37").
//
// The host program may name them as "1.1.7+37" in the application version (as its Windows
// version block does); otherwise they are the ones this build was made with.
//
//   const AppVersion version = co_await readAppVersion();
//   label->setText(version.text());                       // "v0.1.0-100"
//
// Thread contract: UI thread only.

#include <QCoroTask>
#include <QString>

#include <functional>

namespace orvela::settings {

struct AppVersion {
    QString version;
    QString buildNumber;

    // "v" + version + "-" + build number.
    [[nodiscard]] QString text() const;
    bool operator==(const AppVersion&) const = default;
};

// "version+build" as a host names it; the build may be missing.
[[nodiscard]] AppVersion parseAppVersion(const QString& text);

// The running program's version: the host's when it names one, else this build's.
[[nodiscard]] AppVersion currentAppVersion();

// Reads the version asynchronously, the way the platform answers it.
using AppVersionReader = std::function<QCoro::Task<AppVersion>()>;
[[nodiscard]] QCoro::Task<AppVersion> readAppVersion();

// The text shown until the version has been read.
inline const QString kVersionLoadingText = QStringLiteral("v加载中...");

}  // namespace orvela::settings
