#include "app/app_pages.h"

#include "app/account/login_page.h"
#include "app/account/tls_configuration.h"
#include "app/bridges/sign_in_channels.h"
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

QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(true);
    button->setMinimumHeight(44);
    return button;
}

// A grouped-list row: a title at the left, a chevron at the right.
QPushButton* row(const QString& title, QWidget* parent) {
    auto* button = textButton(title, parent);
    button->setFlat(true);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { text-align: left; padding-left: 16px; background: %1; border: none; "
            "border-radius: 10px; font-size: 17px; color: black; } QPushButton:pressed { background: %2; } "
            "QPushButton:focus { border: 2px solid %3; }")
            .arg(style::kRowBackground.name(), style::kPressedRow.name(), style::kSystemBlue.name()));
    auto* chevron = new QLabel(QStringLiteral("›"), button);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setStyleSheet(QStringLiteral("color: #C4C4C7; font-size: 22px; background: transparent;"));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addStretch(1);
    layout->addWidget(chevron);
    return button;
}

// The board's picture tool over the image picker plug-in.
class BoardImagePicker final : public board::ImagePicker {
public:
    explicit BoardImagePicker(engine::Messenger messenger) : picker_(std::move(messenger)) {}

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

// The update plug-in's set-up and silent check, once the classroom has started.
QCoro::Task<> startupUpdateCheck(shell::ServiceRegistry* registry) {
    bridges::UpdateBridge* update = nullptr;
    try {
        update = &registry->get<bridges::UpdateBridge>();
    } catch (const std::exception& error) {
        appLogger().error(QStringLiteral("Failed to start the update check: ") +
                          QString::fromUtf8(error.what()));
        co_return;
    }
    co_await bridges::runStartupUpdateCheck(*update);
}

// The network access the classroom's avatars load through, made once.
QNetworkAccessManager* avatarNetwork() {
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(qApp);
    return network.data();
}

// Stands in for the settings home: the legal documents in the browser, and "关于".
class SettingsHomePlaceholder final : public QWidget {
public:
    SettingsHomePlaceholder(const PageServices& services, shell::SettingsPanel& panel, QWidget* parent)
        : QWidget(parent) {
        auto* bar = new shell::PageBar(QStringLiteral("设置"), this);
        bar->setBackText(QStringLiteral("关闭"));
        connect(bar, &shell::PageBar::backRequested, this, [&panel] { panel.close(); });
        auto* terms = row(QStringLiteral("用户协议"), this);
        auto* privacy = row(QStringLiteral("隐私政策"), this);
        auto* about = row(QStringLiteral("关于"), this);
        const shell::LinkOpener open = services.openLink;
        connect(terms, &QPushButton::clicked, this,
                [this, open, url = services.addresses.termsOfServiceUrl] { open(this, url); });
        connect(privacy, &QPushButton::clicked, this,
                [this, open, url = services.addresses.privacyPolicyUrl] { open(this, url); });
        connect(about, &QPushButton::clicked, this,
                [&panel] { panel.push(QStringLiteral("settingsAbout")); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 16);
        layout->setSpacing(0);
        layout->addWidget(bar);
        auto* rows = new QVBoxLayout;
        rows->setContentsMargins(16, 20, 16, 0);
        rows->setSpacing(8);
        rows->addWidget(terms);
        rows->addWidget(privacy);
        rows->addSpacing(12);
        rows->addWidget(about);
        layout->addLayout(rows);
        layout->addStretch(1);
    }

private:
    core::TaskScope tasks_;
};

}  // namespace

shell::Page* makeClassroomPage(const PageServices& services, QWidget* parent) {
    const Result<QSslConfiguration> tls =
        account::tlsConfiguration(services.environment.settings.extraCaCertificateFile);
    ApplicationRoot* root = &services.root;
    shell::ServiceRegistry* registry = &services.registry;
    const ServiceEnvironment* environment = &services.environment;
    return new classroom::ClassroomPage(
        {
            .controllerServices = [registry,
                                   environment] { return classroomServices(*registry, *environment); },
            .reportStartupFailure =
                [root](const QString& cause) {
                    root->reportStartupFailure(QStringLiteral("the classroom"), cause);
                },
            .avatarGet =
                ui::networkGet(&avatarNetwork, tls ? tls.value() : QSslConfiguration::defaultConfiguration()),
            .imagePicker = std::make_shared<BoardImagePicker>(services.environment.messenger),
            .checkForUpdate = [registry] { return startupUpdateCheck(registry); },
        },
        parent);
}

shell::Page* makeLoginPage(const PageServices& services, QWidget* parent) {
    auto* huawei = &services.registry.get<bridges::HuaweiSignIn>();
    const Result<QSslConfiguration> tls =
        account::tlsConfiguration(services.environment.settings.extraCaCertificateFile);
    static QPointer<QNetworkAccessManager> network;
    const auto manager = [] {
        if (!network)
            network = new QNetworkAccessManager(qApp);
        return network.data();
    };
    return new account::LoginPage(
        {
            .auth = services.registry.get<account::AuthRepository>(),
            .huawei = [huawei] { return huawei->requestAuthorization(); },
            .avatarGet =
                ui::networkGet(manager, tls ? tls.value() : QSslConfiguration::defaultConfiguration()),
            .openLink = services.openLink,
            .termsOfServiceUrl = services.addresses.termsOfServiceUrl,
            .privacyPolicyUrl = services.addresses.privacyPolicyUrl,
        },
        parent);
}

shell::SettingsPages makeSettingsPages(const PageServices& services) {
    shell::SettingsPages pages;
    pages.set(QStringLiteral("/"), [services](shell::SettingsPanel& panel, QWidget* parent) {
        return new SettingsHomePlaceholder(services, panel, parent);
    });
    pages.set(QStringLiteral("settingsDiagnostic"), [services](shell::SettingsPanel& panel, QWidget* parent) {
        auto* page = new settings::DiagnosticsPage(
            {
                .auth = services.registry.get<account::AuthRepository>(),
                .preferences = services.registry.get<shell::PreferencesRepository>(),
                .boards = services.registry.get<board::BoardStore>(),
                .api = services.registry.get<account::ApiClient>(),
                .crashReporter = services.environment.crashReporter,
            },
            parent);
        QObject::connect(page, &settings::DiagnosticsPage::backRequested, &panel, [&panel] { panel.pop(); });
        return page;
    });
    return pages;
}

}  // namespace orvela::app
