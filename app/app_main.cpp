// The application's entry point, called by the engine once it has loaded data/app.so.
#include "app/app_root.h"
#include "app/shell/deep_link.h"
#include "app/shell/instance_lock.h"
#include "app/shell/logger.h"
#include "app/shell/router.h"
#include "app/shell/settings.h"
#include "app/shell/single_instance.h"
#include "engine/app_context.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

using namespace orvela;

// Another client of this user is running and took the location: end this start without ever
// showing its window.
void endAsSecondStart(QWidget* rootView) {
    QMetaObject::invokeMethod(
        qApp,
        [rootView = QPointer<QWidget>(rootView)] {
            if (rootView)
                rootView->window()->setAttribute(Qt::WA_DontShowOnScreen);
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

enum class Start { first, handedOver, unanswered };

// How long a later start waits for the running client to take its location. The running one
// holds the lock from its first moment but listens only once its window is built.
constexpr auto kHandOverPatience = std::chrono::seconds(20);
constexpr auto kHandOverRetry = std::chrono::milliseconds(50);

// Takes the single-instance lock before anything touches the store, the keyring or the crash
// records. A start that finds it taken hands its location to the running client, retrying
// until that one listens; should that one end meanwhile, this start takes the lock instead.
Start takeInstanceLock(const QString& serverName, const QString& location,
                       std::shared_ptr<shell::InstanceLock>& lock) {
    const QString path = QFileInfo(serverName).dir().filePath(QStringLiteral("orvela.lock"));
    const QDeadlineTimer patience(kHandOverPatience);
    for (;;) {
        QString error;
        lock = shell::InstanceLock::tryTake(path, &error);
        if (lock)
            return Start::first;
        if (!error.isEmpty()) {
            // No lock can be had here at all: start as before, guarded by the socket alone.
            appLogger().warning(QStringLiteral("Failed to take the single-instance lock: ") + error);
            return shell::SingleInstance::handOff(serverName, location) ? Start::handedOver : Start::first;
        }
        if (shell::SingleInstance::handOff(serverName, location, std::chrono::seconds(2)))
            return Start::handedOver;
        if (patience.hasExpired())
            return Start::unanswered;
        QThread::msleep(static_cast<unsigned long>(kHandOverRetry.count()));
    }
}

// For first_frame_bench only: print "first-frame" when the first page (or a control on it) paints
// on screen, then end. Watches the whole application: a page covered by opaque controls gets no
// paint event of its own.
class FirstFrameProbe final : public QObject {
public:
    FirstFrameProbe(QWidget* page, QObject* parent) : QObject(parent), page_(page) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || done_ || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (page_ && widget->isVisible() && (widget == page_ || page_->isAncestorOf(widget))) {
            done_ = true;
            std::printf("first-frame\n");
            std::fflush(stdout);
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> page_;
    bool done_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int orvela_app_main(orvela::engine::AppContext* context) {
    installLogForwarding();

    auto loaded = shell::Settings::load(context->arguments, QCoreApplication::applicationDirPath());
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error()->toString()));
        return 1;
    }
    shell::installSettings(loaded.value());

    const std::optional<QString> location = shell::locationFromArguments(context->arguments);
    const QString instanceServer = shell::SingleInstance::defaultServerName();
    std::shared_ptr<shell::InstanceLock> instanceLock;
    switch (takeInstanceLock(instanceServer, location.value_or(QString()), instanceLock)) {
        case Start::first:
            break;
        case Start::handedOver:
            appLogger().info(QStringLiteral("Handed %1 to the running client")
                                 .arg(shell::locationForLog(location.value_or(QStringLiteral("/")))));
            endAsSecondStart(context->rootView);
            return 0;
        case Start::unanswered:
            appLogger().error(
                QStringLiteral("Failed to start: another Orvela is running but does not answer"));
            std::fprintf(stderr, "Another Orvela is running but does not answer.\n");
            return 1;
    }

    appLogger().info(
        QStringLiteral("Orvela starting against %1").arg(shell::settings().serviceBaseUrl.toString()));
    // Crash reporting starts before the application, so that its failures are reported; a
    // deployment without a DSN does not start at all.
    auto crashClient = app::startCrashReporting(shell::settings());
    if (!crashClient) {
        appLogger().error(QStringLiteral("Failed to start crash reporting"), crashClient.error());
        std::fprintf(stderr, "%s\n", qPrintable(crashClient.error()->toString()));
        return 1;
    }
    try {
        auto* root = new app::ApplicationRoot({.settings = shell::settings(),
                                               .messenger = context->messenger,
                                               .location = location,
                                               .instanceServerName = instanceServer,
                                               .instanceLock = std::move(instanceLock),
                                               .crashClient = std::move(crashClient).value()},
                                              context->rootView);
        if (qEnvironmentVariableIsSet("ORVELA_BENCHMARK_FIRST_FRAME")) {
            if (shell::Page* first = root->router().topPage())
                qApp->installEventFilter(new FirstFrameProbe(first, root));
        }
    } catch (const std::exception& error) {
        const QString cause = QString::fromUtf8(error.what());
        appLogger().error(QStringLiteral("Failed to start: ") + cause);
        std::fprintf(stderr, "Failed to start: %s\n", qPrintable(cause));
        return 1;
    }
    return 0;
}
