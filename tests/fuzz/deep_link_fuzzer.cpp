// Locations from outside: the command line's arguments (an "orvela:" link a browser passes on)
// and the service's deep links. Whatever the text, an argument yields a location or none, the
// redirect settles or says it gave up, and the log's form of a location masks as the log would
// have it and changes nothing else before its parameters.
#include "app/shell/deep_link.h"
#include "app/shell/logger.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

using orvela::fuzz::require;
namespace shell = orvela::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The redirect writes its debug lines for every input; the lines are still made, not shown.
    [[maybe_unused]] static const bool silenced = [] {
        orvela::appLogger().setSink({});
        return true;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    // One argument, and the whole command line (arguments apart at NUL, as the system passes them).
    const std::optional<QString> location = shell::locationFromArgument(text);
    if (location)
        require(location->startsWith(QLatin1Char('/')), "a location that does not start with /");
    const QStringList arguments = text.split(QChar(u'\0'));
    if (const std::optional<QString> first = shell::locationFromArguments(arguments))
        require(first->startsWith(QLatin1Char('/')), "a location that does not start with /");

    // The redirect over what a link or an argument asks for.
    for (const QString& requested : {text, location.value_or(QString())}) {
        const shell::ResolvedLocation resolved = shell::resolveLocation(requested);
        if (!resolved.redirectLimitExceeded)
            require(!shell::redirectDeepLink(resolved.location), "a location that did not settle");
    }

    // The log's form: the path stays, masking twice changes nothing more.
    const QString shown = shell::locationForLog(text);
    qsizetype parameters = text.indexOf(QLatin1Char('?'));
    const qsizetype fragment = text.indexOf(QLatin1Char('#'));
    if (parameters < 0 || (fragment >= 0 && fragment < parameters))
        parameters = fragment;
    if (parameters < 0)
        require(shown == text, "a location without parameters changed for the log");
    else
        require(shown.left(parameters + 1) == text.left(parameters + 1), "the path changed for the log");
    require(shell::locationForLog(shown) == shown, "masking again changes the log's form");
    return 0;
}
