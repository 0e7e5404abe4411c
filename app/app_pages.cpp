/*
 * Builds the pages the router shows and wires each one to the services it needs. The page
 * factories copy the PageServices references into lambdas and look services up in the registry
 * only when a page or its controller is made, so a service whose factory fails shows up at that
 * point, not at start-up. Avatars on every page share one network manager. The board reaches the
 * file picker through a small adapter. Update prompts from the update bridge appear as alerts over
 * the window of whichever page installed the prompter.
 */
#include "app/app_pages.h"

#include "app/account/login_page.h"
#include "app/account/tls_configuration.h"
#include "app/bridges/sign_in_channels.h"
#include "app/settings/about_page.h"
#include "app/settings/account_deletion_page.h"
#include "app/settings/audio_device_page.h"
#include "app/settings/microphone_test_page.h"
#include "app/settings/settings_page.h"
#include "app/ui/alert.h"
#include "app/ui/avatar.h"

#include <QApplication>
#include <QNetworkAccessManager>

#include "app/app_root.h"
#include "app/bridges/desktop_services.h"
#include "app/bridges/update_bridge.h"
#include "app/classroom/classroom_controller.h"
#include "app/classroom/classroom_page.h"
#include "app/core/task_scope.h"
#include "app/settings/diagnostics_page.h"
#include "app/shell/logger.h"
#include "app/shell/page_bar.h"
#include "app/shell/router.h"
#include "app/shell/shell_style.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace orvela::app {

namespace {

using shell::Page;
namespace style = shell::style;

// The board's picture tool over the image picker plug-in.
class BoardImagePicker final : public board::ImagePicker {
public:
    // The messenger goes into the file picker, which this adapter owns for its whole life.
    explicit BoardImagePicker(engine::Messenger messenger) : picker_(std::move(messenger)) {}

    // Maps the file picker's three outcomes: its error is passed on unchanged, a cancelled pick
    // (an empty optional) becomes an ok result with no image, and a chosen file becomes a board
    // image with the same path and bytes.
    QCoro::Task<Result<std::optional<board::PickedImage>>> pickImage() override {
        using Out = Result<std::optional<board::PickedImage>>;
        const Result<std::optional<bridges::PickedFile>> picked = co_await picker_.pickImage();
        if (!picked)
            co_return Out::error(picked.error());
        if (!picked.value())
            co_return Out::ok(std::nullopt);
        co_return Out::ok(board::PickedImage{picked.value()->path, picked.value()->bytes});
    }

private:
    bridges::FilePicker picker_;
};

// The update plug-in's message as the kit's alert over `window`: named by its title in the
// accessibility tree, the keyboard kept inside it.
QCoro::Task<bool> showUpdatePrompt(QPointer<QWidget> window, bridges::UpdatePrompt prompt) {
    // The window may have closed while the prompt was pending; then nothing is shown and the
    // prompt counts as declined.
    if (!window)
        co_return false;
    ui::AlertOptions options;
    // Only the up-to-date kind is singled out; every other kind is shown as an available update,
    // with notes and both buttons.
    if (prompt.kind == bridges::UpdatePrompt::Kind::upToDate) {
        options.title = QStringLiteral("当前已是最新版本");
        options.content = QStringLiteral("当前版本 %1").arg(prompt.runningVersion);
    } else {
        options.title = QStringLiteral("发现新版本");
        QString content =
            QStringLiteral("新版本 %1 可以下载（当前版本 %2）").arg(prompt.version, prompt.runningVersion);
        // The card does not scroll: long notes are cut, the download page has them whole.
        constexpr qsizetype kShownNotes = 200;
        QString notes = prompt.releaseNotes.trimmed();
        // Notes are trimmed first, so surrounding whitespace neither counts toward the limit nor
        // makes blank notes look non-empty; for example, 250 characters become the first 200,
        // trimmed again, plus an ellipsis.
        if (notes.size() > kShownNotes)
            notes = notes.left(kShownNotes).trimmed() + QStringLiteral("…");
        // Notes that are empty after trimming add no blank lines to the content.
        if (!notes.isEmpty())
            content += QStringLiteral("\n\n") + notes;
        options.content = content;
        options.cancelText = QStringLiteral("稍后");
        options.confirmText = QStringLiteral("更新");
    }
    // Resolves to whether the user confirmed; that value is what the bridge's prompter returns.
    const bool accepted = co_await ui::showAlert(window, std::move(options));
    co_return accepted;
}

// The update bridge, its plug-in's messages shown over the window that holds `anchor`.
bridges::UpdateBridge& updatesShownOver(shell::ServiceRegistry& registry, QWidget* anchor) {
    auto& updates = registry.get<bridges::UpdateBridge>();
    // The window is held through a QPointer, so a prompt that arrives after the window is gone is
    // dropped by showUpdatePrompt instead of touching a deleted widget.
    updates.setPrompter([window = QPointer<QWidget>(anchor->window())](bridges::UpdatePrompt prompt) {
        return showUpdatePrompt(window, std::move(prompt));
    });
    return updates;
}

// The update plug-in's set-up and silent check, once the classroom has started.
QCoro::Task<> startupUpdateCheck(shell::ServiceRegistry* registry, QPointer<QWidget> anchor) {
    bridges::UpdateBridge* update = nullptr;
    // Only the registry lookup and the prompter install are guarded: a service factory that
    // throws, as the factories in registerServices do on failure, is logged and the check is
    // skipped.
    try {
        // A null anchor means the classroom page was destroyed before the check began.
        if (!anchor)
            co_return;
        update = &updatesShownOver(*registry, anchor);
    } catch (const std::exception& error) {
        appLogger().error(QStringLiteral("Failed to start the update check: ") +
                          QString::fromUtf8(error.what()));
        co_return;
    }
    // The check itself runs outside the try block, once the bridge is known to exist.
    co_await bridges::runStartupUpdateCheck(*update);
}

// The network access the avatars load through, made once.
QNetworkAccessManager* avatarNetwork() {
    // The manager is parented to the application object; if it is ever destroyed, the QPointer
    // clears and the next call makes a new one.
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(qApp);
    return network.data();
}

// Avatars and other pictures load through one network access for the whole program, with the
// deployment's trust settings.
ui::NetworkGet avatarGet(const PageServices& services) {
    // Unlike the root's document fetcher, a missing or unreadable extra CA does not fail here;
    // pictures fall back to the default trust settings.
    const Result<QSslConfiguration> tls =
        account::tlsConfiguration(services.environment.settings.extraCaCertificateFile);
    // The getter is handed the function itself rather than a manager, so it reaches the shared
    // manager through avatarNetwork.
    return ui::networkGet(&avatarNetwork, tls ? tls.value() : QSslConfiguration::defaultConfiguration());
}

}  // namespace

// Raw pointers are captured instead of the whole PageServices; they stay valid because the root
// deletes its router, and with it this page, before its registry and environment go.
shell::Page* makeClassroomPage(const PageServices& services, QWidget* parent) {
    ApplicationRoot* root = &services.root;
    shell::ServiceRegistry* registry = &services.registry;
    const ServiceEnvironment* environment = &services.environment;
    // The controller's services are built through classroomServices only when the page calls
    // controllerServices, not while the page is being made.
    return new classroom::ClassroomPage(
        {
            .controllerServices = [registry,
                                   environment] { return classroomServices(*registry, *environment); },
            .reportStartupFailure =
                [root](const QString& cause) {
                    // The fixed label names the failed part in the log line that
                    // reportStartupFailure writes.
                    root->reportStartupFailure(QStringLiteral("the classroom"), cause);
                },
            .avatarGet = avatarGet(services),
            .imagePicker = std::make_shared<BoardImagePicker>(services.environment.messenger),
            .checkForUpdate = [registry, anchor = QPointer<QWidget>(
                                             parent)] { return startupUpdateCheck(registry, anchor); },
        },
        parent);
}

shell::Page* makeLoginPage(const PageServices& services, QWidget* parent) {
    // The sign-in bridge is fetched when the login page is made, so a failure to create it throws
    // here; the lambda then asks it for authorization on each call.
    auto* huawei = &services.registry.get<bridges::HuaweiSignIn>();
    return new account::LoginPage(
        {
            .auth = services.registry.get<account::AuthRepository>(),
            .huawei = [huawei] { return huawei->requestAuthorization(); },
            .avatarGet = avatarGet(services),
            .openLink = services.openLink,
            .termsOfServiceUrl = services.addresses.termsOfServiceUrl,
            .privacyPolicyUrl = services.addresses.privacyPolicyUrl,
        },
        parent);
}

shell::SettingsPages makeSettingsPages(const PageServices& services) {
    // Maps each route name to a factory that receives the panel and the parent widget and builds
    // its page fresh.
    shell::SettingsPages pages;
    // Services are looked up when a page is made; one that cannot be made shows its error as
    // the page.
    pages.set(QStringLiteral("/"), [services](shell::SettingsPanel& panel, QWidget* parent) {
        // Installs an update prompter bound to the window of this page's parent, so prompts raised
        // from settings appear over it.
        return new settings::SettingsPage(
            {
                .auth = services.registry.get<account::AuthRepository>(),
                .preferences = services.registry.get<shell::PreferencesRepository>(),
                .updates = updatesShownOver(services.registry, parent),
                .avatarGet = avatarGet(services),
                .audio = &services.registry.get<bridges::AudioSession>(),
            },
            panel, parent);
    });
    // One route per device kind: input registers under the microphone route and output under the
    // speaker route; kind is captured by value, so each factory keeps its own.
    for (const auto kind : {bridges::AudioDeviceKind::input, bridges::AudioDeviceKind::output}) {
        pages.set(
            kind == bridges::AudioDeviceKind::input ? settings::kMicrophoneRoute : settings::kSpeakerRoute,
            [services, kind](shell::SettingsPanel& panel, QWidget* parent) {
                return new settings::AudioDevicePage(
                    kind,
                    {
                        .auth = services.registry.get<account::AuthRepository>(),
                        .preferences = services.registry.get<shell::PreferencesRepository>(),
                        .audio = services.registry.get<bridges::AudioSession>(),
                    },
                    panel, parent);
            });
    }
    pages.set(settings::kMicrophoneTestRoute, [services](shell::SettingsPanel& panel, QWidget* parent) {
        return new settings::MicrophoneTestPage(
            {
                .auth = services.registry.get<account::AuthRepository>(),
                .preferences = services.registry.get<shell::PreferencesRepository>(),
                .session = services.registry.get<bridges::AudioSession>(),
                .recorder = services.registry.get<bridges::AudioRecorder>(),
                .messenger = services.environment.messenger,
            },
            panel, parent);
    });
    // Unlike the other settings pages, this page is not given the panel, so its back request is
    // wired here to pop the panel.
    pages.set(QStringLiteral("settingsDiagnostic"), [services](shell::SettingsPanel& panel, QWidget* parent) {
        auto* page = new settings::DiagnosticsPage(
            {
                .auth = services.registry.get<account::AuthRepository>(),
                .preferences = services.registry.get<shell::PreferencesRepository>(),
                .boards = services.registry.get<board::BoardStore>(),
                .api = services.registry.get<account::ApiClient>(),
                .crashReporter = services.environment.crashReporter,
                .audio = &services.registry.get<bridges::AudioSession>(),
            },
            parent);
        // The panel is the connection's context, so the connection ends with the panel and the
        // captured reference is never used after the panel is gone.
        QObject::connect(page, &settings::DiagnosticsPage::backRequested, &panel, [&panel] { panel.pop(); });
        return page;
    });
    pages.set(QStringLiteral("settingsAbout"), [services](shell::SettingsPanel& panel, QWidget* parent) {
        // The about page's filing and portal fields come straight from settings; the legal links
        // come from addresses derived from the service base URL.
        const shell::Settings& settings = services.environment.settings;
        return new settings::AboutPage(
            {
                .openLink = services.openLink,
                .readVersion = settings::readAppVersion,
                .icpFilingNumber = settings.icpFilingNumber,
                .icpLicenceNumber = settings.icpLicenceNumber,
                .icpFilingPortalUrl = settings.icpFilingPortalUrl,
                .telecomServicePortalUrl = settings.telecomServicePortalUrl,
                .termsOfServiceUrl = services.addresses.termsOfServiceUrl,
                .privacyPolicyUrl = services.addresses.privacyPolicyUrl,
            },
            panel, parent);
    });
    pages.set(QStringLiteral("settingsAccountDeletion"),
              [services](shell::SettingsPanel& panel, QWidget* parent) {
                  return new settings::AccountDeletionPage(
                      {
                          .accounts = services.registry.get<account::AccountRepository>(),
                          .auth = services.registry.get<account::AuthRepository>(),
                      },
                      panel, parent);
              });
    // Returned by value; the root wraps it in one shared pointer that every settings panel uses.
    return pages;
}

}  // namespace orvela::app
