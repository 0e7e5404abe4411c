// The application's entry point, called by the engine once it has loaded data/app.so.
#include "app/shell/logger.h"
#include "app/shell/settings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int orvela_app_main(int argc, const char* const* argv) {
    using namespace orvela;
    installLogForwarding();

    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);
    auto loaded = shell::Settings::load(arguments, QCoreApplication::applicationDirPath());
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error()->toString()));
        return 1;
    }
    shell::installSettings(loaded.value());
    appLogger().info(QStringLiteral("Orvela starting against %1").arg(shell::settings().serviceBaseUrl.toString()));
    return 0;
}
