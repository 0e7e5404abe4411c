#pragma once
// Reading an update feed (an RSS "appcast" with the sparkle namespace, the format the service
// publishes for desktop updaters) and deciding whether it offers something newer.
//
//   const auto feed = parseAppcast(xml);             // error text on malformed input
//   if (auto item = newestUpdate(*feed, runningVersion, runningBuild, UpdateTarget::thisBuild()))
//   offer(*item);

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace orvela::relivo {

struct AppcastItem {
    QString title;
    // sparkle:shortVersionString, the version users see ("1.2.0").
    QString version;
    // sparkle:version, the build ("10200").
    QString buildNumber;
    QString releaseNotesHtml;
    QUrl downloadUrl;
    qint64 length = 0;
    // sparkle:edSignature: Base64 Ed25519 signature of the download.
    QString edSignature;
    // sparkle:os, when given ("windows", "macos", "linux").
    QString os;

    bool operator==(const AppcastItem&) const = default;
};

struct Appcast {
    QList<AppcastItem> items;
};

// The items of a feed that carry a download; an error text when the XML is malformed or is
// not an RSS feed.
[[nodiscard]] std::variant<Appcast, QString> parseAppcast(const QByteArray& xml);

// Orders dotted versions segment by segment, numerically where both segments are numbers
// ("1.10" > "1.9", "1.2" == "1.2.0"); anything after "+" is ignored. Negative, zero, positive.
[[nodiscard]] int compareVersions(const QString& a, const QString& b);

// The system an update is for: "windows" and the processor, "x64", "x86" or "arm64".
struct UpdateTarget {
    QString os = QStringLiteral("windows");
    QString architecture;

    // Windows on the processor this build was made for.
    [[nodiscard]] static UpdateTarget thisBuild();
};

// Whether `item` installs on `target`: an item that names no system is for every system; one
// that names "windows" is for every Windows, "windows-x64" only for that processor.
[[nodiscard]] bool isFor(const AppcastItem& item, const UpdateTarget& target);

// The newest item for `target` that is newer than the running version (by version, then build
// number), or none.
[[nodiscard]] std::optional<AppcastItem> newestUpdate(const Appcast& feed, const QString& runningVersion,
                                                      const QString& runningBuild,
                                                      const UpdateTarget& target);

}  // namespace orvela::relivo
