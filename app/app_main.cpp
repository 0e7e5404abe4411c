// The application's entry point, called by the engine once it has loaded data/app.so.
#include "app/app_services.h"
#include "app/bridges/update_bridge.h"
#include "app/classroom/classroom_controller.h"
#include "app/core/task_scope.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/logger.h"
#include "app/shell/service_registry.h"
#include "app/shell/settings.h"
#include "engine/app_context.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

using namespace orvela;

// Stands in for the classroom page until the screens land: it owns a classroom controller,
// starts it, and answers `reload` with a fresh one.
class PlaceholderClassroomPage final : public QWidget {
public:
    PlaceholderClassroomPage(shell::ServiceRegistry& registry, const app::ServiceEnvironment& environment,
                             QWidget* parent)
        : QWidget(parent), registry_(registry), environment_(environment) {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("课堂"), this);
        label->setObjectName(QStringLiteral("classroomPlaceholder"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        open();
    }

    ~PlaceholderClassroomPage() override { close(); }

private:
    void open() {
        controller_ =
            std::make_unique<classroom::ClassroomController>(app::classroomServices(registry_, environment_));
        QObject::connect(controller_.get(), &classroom::ClassroomController::actions, this,
                         [this](const classroom::UIAction& action) {
                             appLogger().debug(QStringLiteral("Classroom asks for ") + action.toString());
                             if (action.type == classroom::UIActionType::reload) {
                                 // Not inside the controller's own signal.
                                 QMetaObject::invokeMethod(
                                     this, [this] { reload(); }, Qt::QueuedConnection);
                             }
                         });
        tasks_.start(startUp(controller_.get()), QStringLiteral("start the classroom"));
    }

    void close() {
        if (!controller_)
            return;
        controller_->dispose();
        controller_.release()->deleteLater();
    }

    void reload() {
        close();
        open();
    }

    // initialize, then the update plug-in's silent check once the page has set up.
    QCoro::Task<> startUp(classroom::ClassroomController* controller) {
        const QPointer<classroom::ClassroomController> guard(controller);
        co_await controller->initialize();
        if (!guard || guard->isDisposed())
            co_return;
        co_await bridges::runStartupUpdateCheck(registry_.get<bridges::UpdateBridge>());
    }

    shell::ServiceRegistry& registry_;
    const app::ServiceEnvironment& environment_;
    std::unique_ptr<classroom::ClassroomController> controller_;
    core::TaskScope tasks_;
};

// Everything the application keeps while its root view lives: the crash reporter, the
// services, and the page. The page goes first, then the services in reverse creation order.
class ApplicationRoot final : public QObject {
public:
    ApplicationRoot(const shell::Settings& settings, engine::Messenger messenger, QWidget* rootView)
        : QObject(rootView), environment_{settings, messenger, crashReporter_} {
        app::registerServices(registry_, environment_);
        auto* layout = new QVBoxLayout(rootView);
        layout->setContentsMargins(0, 0, 0, 0);
        page_ = new PlaceholderClassroomPage(registry_, environment_, rootView);
        layout->addWidget(page_);
    }

    ~ApplicationRoot() override { delete page_.data(); }

private:
    shell::NoCrashReporter crashReporter_;
    app::ServiceEnvironment environment_;
    shell::ServiceRegistry registry_;
    QPointer<PlaceholderClassroomPage> page_;
};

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

    new ApplicationRoot(shell::settings(), context->messenger, context->rootView);
    return 0;
}
