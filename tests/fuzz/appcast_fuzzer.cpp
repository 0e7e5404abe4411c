// The update feed. Whatever the XML, reading gives the items or an error text; every item kept
// has a download address; version comparison is antisymmetric; the update chosen is one of the
// items, for this system and newer than the running version.
#include "plugins/relivo_core/appcast.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>

#include <cstdint>

using namespace orvela::relivo;
using orvela::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = parseAppcast(xml);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        require(!error->isEmpty(), "a bad feed's error has no text");
        return 0;
    }
    const Appcast& feed = std::get<Appcast>(parsed);
    for (const AppcastItem& item : feed.items) {
        require(item.downloadUrl.isValid() && !item.downloadUrl.isEmpty(),
                "an item without a download is kept");
        require(compareVersions(item.version, item.version) == 0, "a version differs from itself");
        for (const AppcastItem& other : feed.items) {
            require(
                compareVersions(item.version, other.version) == -compareVersions(other.version, item.version),
                "version comparison is not antisymmetric");
        }
    }
    const QString running = QStringLiteral("1.2.0");
    const UpdateTarget target{QStringLiteral("windows"), QStringLiteral("x64")};
    const std::optional<AppcastItem> update = newestUpdate(feed, running, QStringLiteral("10200"), target);
    if (update) {
        require(feed.items.contains(*update), "the update chosen is not in the feed");
        require(isFor(*update, target), "the update chosen is for another system");
        require(compareVersions(update->version, running) >= 0,
                "the update chosen is older than the running one");
    }
    return 0;
}
