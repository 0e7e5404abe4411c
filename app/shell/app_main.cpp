// The application's entry point, called by the engine once it has loaded data/app.so.
#include "app/shell/logger.h"
#include "app/shell/settings.h"
#include "engine/app_context.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

// Stands in for the classroom page until the screens land.
void showPlaceholderClassroom(QWidget* rootView) {
    auto* layout = new QVBoxLayout(rootView);
    auto* page = new QLabel(QStringLiteral("课堂"), rootView);
    page->setObjectName(QStringLiteral("classroomPlaceholder"));
    page->setAlignment(Qt::AlignCenter);
    layout->addWidget(page);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int orvela_app_main(orvela::engine::AppContext* context) {
    using namespace orvela;
    installLogForwarding();

    auto loaded = shell::Settings::load(context->arguments, QCoreApplication::applicationDirPath());
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error()->toString()));
        return 1;
    }
    shell::installSettings(loaded.value());
    appLogger().info(
        QStringLiteral("Orvela starting against %1").arg(shell::settings().serviceBaseUrl.toString()));

    showPlaceholderClassroom(context->rootView);
    return 0;
}
