#pragma once
// The engine: loads the compiled application, calls its entry point with the root view and the
// application's end of the channels, hands native plug-ins their registrars and tells the host
// when a frame has been presented. Hosts reach it through the C interface (c_api/); tests make
// one directly and may bring the application in-process with runWith().
//
// Shutdown order (destructor): the application's view tree, then the plug-ins (their
// registrars' destruction hooks), then the messenger, then the channel hub.
// Thread contract: UI thread only; a QApplication must exist.

#include "engine/app_context.h"
#include "engine/c_api/orvela_export.h"
#include "engine/channel_hub.h"
#include "engine/engine_view.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct OrvelaEngineProperties;

namespace orvela::engine {

struct EngineProperties {
    QString assetsPath;
    QString icuDataPath;
    QString appLibraryPath;
    QString entryPoint;                  // empty: kDefaultEntryPoint
    std::vector<std::string> arguments;  // UTF-8, without the program name

    // Reads the C form; relative paths are resolved against `baseDir`.
    [[nodiscard]] static EngineProperties fromC(const OrvelaEngineProperties& properties,
                                                const QString& baseDir);
};

class Engine final : public QObject {
    Q_OBJECT

public:
    using EntryPoint = std::function<int(AppContext* context)>;

    // An engine that is not running yet; null without a QApplication (the reason on stderr).
    [[nodiscard]] static std::unique_ptr<Engine> create(EngineProperties properties);
    ~Engine() override;

    // Loads the application library and calls its entry point (empty: the project's).
    bool run(const QString& entryPoint = {});
    // Runs an application that is already in the process.
    bool runWith(const EntryPoint& entryPoint);
    [[nodiscard]] bool isRunning() const { return running_; }

    [[nodiscard]] const EngineProperties& properties() const { return properties_; }
    [[nodiscard]] ChannelHub* hub() const { return hub_; }
    [[nodiscard]] Messenger appMessenger() const { return Messenger(hub_, Side::app); }
    [[nodiscard]] OrvelaMessengerRef nativeMessenger() const { return nativeMessenger_; }

    // The registrar for `pluginName`, made on first request; null when not running.
    [[nodiscard]] OrvelaPluginRegistrarRef registrar(const std::string& pluginName);
    // Plug-in names in the order their registrars were first asked for.
    [[nodiscard]] const std::vector<std::string>& registrarNames() const { return registrarOrder_; }

    [[nodiscard]] EngineView* view() const { return view_; }
    // A frame even when nothing changed; a hidden view is rendered off screen.
    void scheduleFrame();
    // Runs once after the next presented frame; replaces a callback that has not run yet.
    void setNextFrameCallback(std::function<void()> callback);
    // Re-reads the system's font configuration and lays the view tree out again.
    void reloadSystemFonts();

signals:
    void framePresented();

private:
    explicit Engine(EngineProperties properties);
    void presentFrame();
    void shutDownPlugins();

    EngineProperties properties_;
    ChannelHub* hub_;
    OrvelaMessengerRef nativeMessenger_;
    QPointer<EngineView> view_;
    QLibrary appLibrary_;
    std::unique_ptr<AppContext> appContext_;
    bool running_ = false;
    bool offscreenFramePending_ = false;
    std::function<void()> nextFrame_;
    std::map<std::string, std::unique_ptr<OrvelaPluginRegistrar>> registrars_;
    std::vector<std::string> registrarOrder_;
};

}  // namespace orvela::engine
