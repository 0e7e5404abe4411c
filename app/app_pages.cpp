#include "app/app_pages.h"

#include "app/account/login_page.h"
#include "app/account/tls_configuration.h"
#include "app/bridges/sign_in_channels.h"
#include "app/ui/avatar.h"

#include <QApplication>
#include <QNetworkAccessManager>

#include "app/app_root.h"
#include "app/bridges/update_bridge.h"
#include "app/classroom/classroom_controller.h"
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

// Stands in for the classroom screen until it lands: it owns a classroom controller, starts it,
// and answers `reload` by replacing itself with a fresh classroom.
class ClassroomPlaceholderPage final : public Page {
public:
    ClassroomPlaceholderPage(const PageServices& services, QWidget* parent)
        : Page(parent), services_(services) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, style::kGroupedBackground);
        setPalette(palette);
        auto* label = new QLabel(QStringLiteral("课堂"), this);
        label->setObjectName(QStringLiteral("classroomPlaceholder"));
        label->setAccessibleName(label->text());
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(28);
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        auto* login = textButton(QStringLiteral("登录"), this);
        auto* settings = textButton(QStringLiteral("设置"), this);
        connect(login, &QPushButton::clicked, this,
                [this] { tasks_.start(signIn(), QStringLiteral("open the login page")); });
        connect(settings, &QPushButton::clicked, this,
                [this] { tasks_.start(openSettings(), QStringLiteral("open the settings")); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(login);
        buttons->addWidget(settings);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        layout->addWidget(label);
        layout->addSpacing(16);
        layout->addLayout(buttons);
        layout->addStretch(1);
        open();
    }

    void dispose() override {
        if (!controller_)
            return;
        controller_->dispose();
        controller_.release()->deleteLater();
    }

private:
    void open() {
        try {
            controller_ = std::make_unique<classroom::ClassroomController>(
                classroomServices(services_.registry, services_.environment));
        } catch (const std::exception& error) {
            // Without its services the classroom cannot run; the rest of the program can.
            services_.root.reportStartupFailure(QStringLiteral("the classroom"),
                                                QString::fromUtf8(error.what()));
            return;
        } catch (...) {
            services_.root.reportStartupFailure(QStringLiteral("the classroom"),
                                                QStringLiteral("unknown error"));
            return;
        }
        connect(controller_.get(), &classroom::ClassroomController::actions, this,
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

    void reload() {
        if (shell::Router* router = this->router()) {
            router->replace(QStringLiteral("/classroom?r=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(
                                QDateTime::currentDateTime().toString(Qt::ISODateWithMs))));
        }
    }

    QCoro::Task<> signIn() {
        const QPointer<ClassroomPlaceholderPage> self(this);
        const std::optional<bool> signedIn = co_await router()->push<bool>(QStringLiteral("login"));
        if (self)
            appLogger().debug(QStringLiteral("Login closed: ") +
                              (signedIn ? QVariant(*signedIn).toString() : QStringLiteral("none")));
    }

    QCoro::Task<> openSettings() {
        const QPointer<ClassroomPlaceholderPage> self(this);
        co_await router()->push(QStringLiteral("settings"));
        if (self)
            appLogger().debug(QStringLiteral("Settings closed"));
    }

    // initialize, then the update plug-in's silent check once the page has set up.
    QCoro::Task<> startUp(classroom::ClassroomController* controller) {
        const QPointer<classroom::ClassroomController> guard(controller);
        co_await controller->initialize();
        if (!guard || guard->isDisposed())
            co_return;
        bridges::UpdateBridge* update = nullptr;
        try {
            update = &services_.registry.get<bridges::UpdateBridge>();
        } catch (const std::exception& error) {
            appLogger().error(QStringLiteral("Failed to start the update check: ") +
                              QString::fromUtf8(error.what()));
            co_return;
        }
        co_await bridges::runStartupUpdateCheck(*update);
    }

    PageServices services_;
    std::unique_ptr<classroom::ClassroomController> controller_;
    core::TaskScope tasks_;
};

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
    return new ClassroomPlaceholderPage(services, parent);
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
