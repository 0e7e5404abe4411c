/*
 * Owns one embedded application's session: its properties, channel hub, native messenger and root
 * view. create requires a QApplication. run loads the application library and resolves its entry
 * symbol, then runWith builds the AppContext and calls the entry point, after which plug-ins can
 * obtain registrars. Frames are requested through scheduleFrame and reported by presentFrame,
 * which emits framePresented and runs a one-shot callback. The destructor tears down the view,
 * context, plug-ins, messenger and hub in that order.
 */
#include "engine/engine.h"

#include "engine/c_api/native_messenger.h"
#include "engine/c_api/orvela_engine.h"
#include "engine/engine_view.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLayout>

#include <cstdio>

#ifdef ORVELA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace orvela::engine {

namespace {

// Null or empty paths give an empty string. Relative paths are joined to baseDir, and both kinds
// are cleaned, so assets with baseDir /opt/app becomes /opt/app/assets.
QString resolved(const char* path, const QString& baseDir) {
    if (!path || !*path)
        return {};
    const QString text = QString::fromUtf8(path);
    return QDir::cleanPath(QDir::isAbsolutePath(text) ? text : QDir(baseDir).filePath(text));
}

// Writes to stderr in the local 8-bit encoding, one line per call.
void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

}  // namespace

EngineProperties EngineProperties::fromC(const OrvelaEngineProperties& c, const QString& baseDir) {
    EngineProperties properties;
    properties.assetsPath = resolved(c.assets_path, baseDir);
    properties.icuDataPath = resolved(c.icu_data_path, baseDir);
    properties.appLibraryPath = resolved(c.app_library_path, baseDir);
    properties.entryPoint = c.entry_point ? QString::fromUtf8(c.entry_point) : QString();
    // The loop stops at once when argv is null, whatever argc says. Null entries become empty
    // strings, so argument positions are kept.
    for (int i = 0; i < c.entry_point_argc && c.entry_point_argv; ++i) {
        properties.arguments.emplace_back(c.entry_point_argv[i] ? c.entry_point_argv[i] : "");
    }
    return properties;
}

std::unique_ptr<Engine> Engine::create(EngineProperties properties) {
    // qobject_cast tells a QApplication apart from a plain QCoreApplication or no instance at all;
    // the root view is a widget and needs the former.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        say(QStringLiteral("The engine needs a QApplication; create one before the engine."));
        return nullptr;
    }
    return std::unique_ptr<Engine>(new Engine(std::move(properties)));
}

Engine::Engine(EngineProperties properties)
    : properties_(std::move(properties)),
      hub_(new ChannelHub(this)),
      nativeMessenger_(createNativeMessenger(hub_)),
      view_(new EngineView) {
    // Queued, so presentFrame runs from the event loop after painting returns rather than inside
    // the paint handler.
    connect(view_, &EngineView::painted, this, &Engine::presentFrame, Qt::QueuedConnection);
}

Engine::~Engine() {
    // The application's view tree first: its objects may still send (unanswered) messages.
    delete view_.data();
    appContext_.reset();
    running_ = false;
    shutDownPlugins();
    // The messenger was created over hub_, so it is detached before the hub is deleted.
    detachNativeMessenger(nativeMessenger_);
    delete hub_;
}

void Engine::shutDownPlugins() {
    // Latest registered first, like the destruction of a stack of plug-ins.
    for (auto name = registrarOrder_.rbegin(); name != registrarOrder_.rend(); ++name) {
        // at() is used because every name in registrarOrder_ was added together with its
        // registrar.
        auto& registrar = registrars_.at(*name);
        if (registrar->onDestroyed)
            registrar->onDestroyed(registrar->userData);
    }
    // Both containers are cleared together, so later registrar calls start a new shutdown order.
    registrars_.clear();
    registrarOrder_.clear();
}

bool Engine::run(const QString& entryPoint) {
    if (running_) {
        say(QStringLiteral("The engine is already running."));
        return false;
    }
    const QString path = properties_.appLibraryPath;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        say(QStringLiteral("Failed to load the application: %1 does not exist.")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    appLibrary_.setFileName(path);
    if (!appLibrary_.load()) {
        say(QStringLiteral("Failed to load the application: %1").arg(appLibrary_.errorString()));
        return false;
    }
    // The symbol comes from the argument, then from the properties, then from kDefaultEntryPoint.
    QString symbol = entryPoint.isEmpty() ? properties_.entryPoint : entryPoint;
    if (symbol.isEmpty())
        symbol = QString::fromLatin1(kDefaultEntryPoint);
    // resolve yields null for a missing symbol, which the next check reports.
    const auto entry = reinterpret_cast<AppEntryPoint>(appLibrary_.resolve(symbol.toUtf8().constData()));
    if (!entry) {
        say(QStringLiteral("Failed to start the application: %1 has no entry point %2.")
                .arg(QDir::toNativeSeparators(path), symbol));
        return false;
    }
    // The library stays loaded for the life of the process: objects it made may outlive the engine.
    return runWith([entry](AppContext* context) { return entry(context); });
}

// running_ is set before the entry point is called because registrar() refuses an engine that
// isn't running, and plug-ins may register during the call. A nonzero status clears running_, so
// run can be attempted again.
bool Engine::runWith(const EntryPoint& entryPoint) {
    if (running_) {
        say(QStringLiteral("The engine is already running."));
        return false;
    }
    QStringList arguments;
    for (const auto& argument : properties_.arguments) arguments << QString::fromStdString(argument);
    appContext_.reset(new AppContext{arguments, properties_.assetsPath, view_, appMessenger()});
    running_ = true;
    const int status = entryPoint(appContext_.get());
    if (status != 0) {
        say(QStringLiteral("The application's entry point failed with status %1.").arg(status));
        running_ = false;
        return false;
    }
    return true;
}

OrvelaPluginRegistrarRef Engine::registrar(const std::string& pluginName) {
    if (!running_) {
        say(QStringLiteral("Cannot get plugin registrar on an engine that isn't running; call Run first."));
        return nullptr;
    }
    // operator[] inserts an empty slot on the first request for a name. That name then gets a new
    // registrar and a place in the shutdown order, and later requests return the same registrar.
    auto& registrar = registrars_[pluginName];
    if (!registrar) {
        registrar = std::make_unique<OrvelaPluginRegistrar>();
        registrar->engine = this;
        registrarOrder_.push_back(pluginName);
    }
    return registrar.get();
}

// A visible view is repainted through update(). A hidden one gets a queued off-screen render, and
// offscreenFramePending_ folds any number of requests made before it runs into one.
void Engine::scheduleFrame() {
    if (!view_)
        return;
    if (view_->isVisible()) {
        view_->update();
        return;
    }
    if (offscreenFramePending_)
        return;
    offscreenFramePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared first, so a request made during this render queues another
            // frame. Visibility is checked again because it may have changed while the call was
            // queued.
            offscreenFramePending_ = false;
            if (!view_)
                return;
            if (view_->isVisible()) {
                view_->update();
                return;
            }
            // Hidden: lay the tree out and paint it into an off-screen surface.
            if (view_->layout())
                view_->layout()->activate();
            const qreal ratio = view_->devicePixelRatioF();
            // Sized in device pixels: a 400 by 300 view at ratio 2 gives an 800 by 600 image, and
            // the ratio is recorded so painting uses logical coordinates.
            QImage frame(view_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            frame.setDevicePixelRatio(ratio);
            frame.fill(Qt::transparent);
            view_->render(&frame);
            // A hidden view receives no paint event, so presentFrame is called here instead of
            // through painted.
            presentFrame();
        },
        Qt::QueuedConnection);
}

void Engine::presentFrame() {
    emit framePresented();
    // exchange empties nextFrame_ before the call, so the callback runs once and can install the
    // next one without it being cleared.
    if (auto callback = std::exchange(nextFrame_, {}))
        callback();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    nextFrame_ = std::move(callback);
}

void Engine::reloadSystemFonts() {
#ifdef ORVELA_HAVE_FONTCONFIG
    // Has fontconfig rescan its configuration and font directories if they changed.
    FcInitBringUptoDate();
#endif
    if (!view_)
        return;
    // Text widgets measure again with the fonts now available.
    QEvent fontChange(QEvent::ApplicationFontChange);
    // Sent to the view and then to every descendant widget directly. updateGeometry asks the
    // layouts to recompute sizes before the next frame.
    QApplication::sendEvent(view_, &fontChange);
    const auto children = view_->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QApplication::sendEvent(child, &fontChange);
        child->updateGeometry();
    }
    scheduleFrame();
}

}  // namespace orvela::engine
