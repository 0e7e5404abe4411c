#pragma once
// Locations that reach the application from outside: the top-level redirect that turns the
// service's deep links ("/app/...", "/app/wechat/...") into the application's own locations,
// and the command-line arguments that carry a location. Pure functions over text.
//
//   const ResolvedLocation resolved = resolveLocation(QStringLiteral("/app/wechat/classroom?code=1"));
//   // resolved.location == "/classroom?code=1"

#include <QString>
#include <QUrl>

#include <optional>

namespace orvela::shell {

// The most consecutive redirects one navigation follows before it gives up.
inline constexpr int kMaxRedirects = 5;

// The location the application starts at when the platform names no other.
inline const QString kHomeLocation = QStringLiteral("/classroom");

// One run of the top-level redirect over a requested location: the converted location, or none
// when the location stays as it is. Writes the debug lines "matched location: " and
// "Convert deep link ... -> ..." (the result as locationForLog shows it).
[[nodiscard]] std::optional<QString> redirectDeepLink(const QUrl& location);

struct ResolvedLocation {
    QUrl location;
    // Set when the redirects did not settle within kMaxRedirects; `location` is then the last one.
    bool redirectLimitExceeded = false;

    bool operator==(const ResolvedLocation&) const = default;
};

// Follows the redirect until it settles, at most `maxRedirects` times.
[[nodiscard]] ResolvedLocation resolveLocation(const QString& location, int maxRedirects = kMaxRedirects);

// The location carried by a command-line argument: an argument that starts with "/" is one as it
// stands; an "orvela:" address carries its path, query and fragment (its host, if any, is only a
// label). Anything else carries none.
[[nodiscard]] std::optional<QString> locationFromArgument(const QString& argument);

// The first location among the entry-point arguments (options and their values skipped).
[[nodiscard]] std::optional<QString> locationFromArguments(const QStringList& arguments);

// The location as a log line may show it: the values of query and fragment parameters whose
// names hold credentials ("code", "token", "password", …) are "******". A deep link can carry a
// sign-in code, and logs are read by more people than the user.
[[nodiscard]] QString locationForLog(const QString& location);

// Where the application starts for the platform's default route: home for "/" or nothing.
[[nodiscard]] QString startLocation(const QString& defaultRoute);

}  // namespace orvela::shell
