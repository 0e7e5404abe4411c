// The settings panel's pages in a real window under X, inside the router's panel, against the
// local lesson service in-process: what each control shows, what pressing it does, the keyboard
// (Tab order, Return, Escape), and the update check against an update plug-in that cannot reach
// its service. Screenshots of the four pages go to build/artifacts/<preset>.
#include "app/account/api_client.h"
#include "app/account/tls_configuration.h"
#include "app/classroom/level_panel.h"
#include "app/settings/about_page.h"
#include "app/settings/account_deletion_page.h"
#include "app/settings/audio_device_page.h"
#include "app/settings/key_binding_field.h"
#include "app/settings/microphone_test_page.h"
#include "app/settings/settings_page.h"
#include "app/shell/local_store.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert_overlay.h"
#include "app/ui/filled_button.h"
#include "app/ui/list_row.h"
#include "app/ui/logical_key.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/plain_button.h"
#include "app/ui/toggle_switch.h"
#include "app/ui/ui_style.h"
#include "channels/voxlane_protocol.h"
#include "devserver/devserver.h"
#include "plugins/relivo/relivo_updater.h"
#include "plugins/relivo/update_dialog.h"
#include "tests/account/account_stack.h"
#include "tests/bridges/fake_native.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/engine/engine_fixture.h"
#include "tests/settings/device_report.h"
#include "tests/shell/shell_view_fixtures.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace orvela::settings {
namespace {

using engine::MethodResponse;
using shell::Router;
using shell::SettingsPanel;
using testing::run;
using testing::waitUntil;

// The screenshots' folder comes from the build definition ORVELA_ARTIFACTS_DIR, so every test run
// writes its pictures to the same place.
const QString kArtifacts = QStringLiteral(ORVELA_ARTIFACTS_DIR);
// The account that signIn uses by default, and the one looked up in the service's accounts to
// compare names, ids and the deletion state.
const QString kPhone = QStringLiteral("13800000005");

// Creates the folder first because mkpath succeeds when it already exists, then renders the widget
// and saves it; the file's format follows the name's suffix. A failed save is only an expectation
// failure, so the test goes on.
void saveShot(QWidget* widget, const QString& name) {
    QDir().mkpath(kArtifacts);
    EXPECT_TRUE(widget->grab().save(kArtifacts + QLatin1Char('/') + name));
}

// Addresses the About page was asked to open.
struct LinkLog {
    // Each request is appended in order and duplicates are kept, so a row opened by a click and
    // again by Return appears twice.
    std::vector<QUrl> opened;
};

// Each test gets a fresh local service, account stack, update bridge and router window; only the
// service's data folder is shared by the whole suite.
class SettingsPagesTest : public ::testing::Test {
protected:
    // Created before the first test and handed to every test's server, so what the server writes
    // there, such as its CA, outlives a single test.
    static void SetUpTestSuite() { dataDir = new QTemporaryDir; }
    static void TearDownTestSuite() {
        delete dataDir;
        dataDir = nullptr;
    }

    // The order matters: the service comes first because the TLS configuration reads its CA file
    // and the stack needs its base address, and the window comes last because the page factories
    // read the stack, the accounts and the update bridge.
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        // The CA is made once for the suite.
        service = std::make_unique<devserver::testing::TestServer>(
            [](devserver::DevServerOptions& o) { o.dataDir = dataDir->path(); });
        // Keeps a plain pointer to the running server so the tests can reach its accounts and
        // options without going through the fixture wrapper each time.
        server = &**service;
        // The stack and the avatar downloads both use this configuration, so a CA that cannot be
        // read stops the test here rather than in a later request.
        const Result<QSslConfiguration> tls = account::tlsConfiguration(server->caCertificateFile());
        ASSERT_TRUE(tls.isOk());
        serviceTls = tls.value();
        stack = std::make_unique<testing::AccountStack>(storeDir.path(), QUrl(server->baseUrl()), serviceTls,
                                                        crashReporter);
        accounts = std::make_unique<account::AccountRepository>(stack->api);
        // Returning no response leaves each relivo call pending; the update test counts them with
        // heldCount and answers each with releaseHeld.
        native.handle("relivo", [](const codec::MethodCall&) -> std::optional<MethodResponse> {
            return std::nullopt;  // held until the test answers
        });
        // Pages read the bridge through this pointer when they are built, so a test may repoint it
        // before opening the panel, as the unreachable-service test does.
        updates = fakeUpdates.get();

        // The pages are registered before any navigation, and the router starts at the classroom
        // so the settings panel is always pushed over it.
        w.emplace();
        registerPages();
        w->router->go(QStringLiteral("/classroom"));
        w->settle();
    }

    // Alerts are deleted while the window still exists, then the window goes, and the drained
    // events carry out any deletions the pages queued on the way out.
    void TearDown() override {
        if (w && w->router) {
            // Leave no alert or panel behind for the next test.
            for (ui::AlertOverlay* alert : ui::AlertOverlay::openAlerts(&w->window)) delete alert;
        }
        w.reset();
        testing::drainEvents();
    }

    // The factories run each time a page is pushed and capture the fixture, so they use the values
    // of updates, versionReader and links at that moment; a test changes them before opening the
    // panel. Tests that need an audio session register their own home page over the one set here.
    void registerPages() {
        w->settingsPages->set(QStringLiteral("/"), [this](SettingsPanel& panel, QWidget* parent) {
            return new SettingsPage({stack->auth, stack->preferences, *updates, avatarGet()}, panel, parent);
        });
        w->settingsPages->set(QStringLiteral("settingsAbout"), [this](SettingsPanel& panel, QWidget* parent) {
            return new AboutPage(
                {
                    .openLink = [log = links](QWidget*, QUrl address) { log->opened.push_back(address); },
                    .readVersion = versionReader,
                    .icpFilingNumber = QStringLiteral("京ICP备00000000号-1A"),
                    .icpLicenceNumber = QStringLiteral("京B2-00000000"),
                    .icpFilingPortalUrl = QUrl(QStringLiteral("https://beian.example/")),
                    .telecomServicePortalUrl = QUrl(QStringLiteral("https://tsm.example/")),
                    .termsOfServiceUrl = QUrl(server->baseUrl() + QStringLiteral("/terms/")),
                    .privacyPolicyUrl = QUrl(server->baseUrl() + QStringLiteral("/privacy/")),
                },
                panel, parent);
        });
        w->settingsPages->set(QStringLiteral("settingsAccountDeletion"),
                              [this](SettingsPanel& panel, QWidget* parent) {
                                  return new AccountDeletionPage({*accounts, stack->auth}, panel, parent);
                              });
    }

    // Avatar downloads go through the fixture's network manager with the service's TLS
    // configuration, so the avatar served by the local service can load.
    ui::NetworkGet avatarGet() {
        return ui::networkGet([this] { return &network; }, serviceTls);
    }

    // Signs in with the service's seed password; the account must already exist on the service for
    // the given phone.
    void signIn(const QString& phone = kPhone) {
        stack->signIn(account::LoginCredentials::password(phone, server->options().seedPassword));
    }

    // Opens the panel over the classroom and waits for its first page's model to load.
    SettingsPage* openPanel() {
        // The push's task is kept in the fixture so it outlives this method; it becomes ready only
        // when the panel closes, which several tests wait for.
        opening.emplace(w->router->push(QStringLiteral("settings")));
        w->settle();
        // qobject_cast yields null when the top page is not the settings panel, and then no page
        // is returned.
        panel = qobject_cast<SettingsPanel*>(w->router->topPage());
        EXPECT_TRUE(panel);
        if (!panel)
            return nullptr;
        // The panel's first page is the one registered under "/".
        auto* home = qobject_cast<SettingsPage*>(panel->topPage());
        EXPECT_TRUE(home);
        if (home) {
            // The wait also holds with nobody signed in: the model reports loaded even when there
            // are no preferences to read.
            EXPECT_TRUE(waitUntil([home] { return home->model().loaded(); }));
        }
        return home;
    }

    // True while the settings panel is the router's top page; it becomes false once the panel is
    // closed or popped.
    [[nodiscard]] bool panelOpen() const {
        return qobject_cast<SettingsPanel*>(w->router->topPage()) != nullptr;
    }

    // Waits one full transition plus 100 ms of margin, then drains events, so focus and geometry
    // are settled before the next check.
    void waitSlides() {
        QTest::qWait(Router::kTransitionMs + 100);
        testing::drainEvents();
    }

    // The newest open alert, waited for.
    ui::AlertCard* alert() {
        // Waits for at least one open alert and returns the card of the last one in the list; it
        // returns null only after a failed expectation.
        EXPECT_TRUE(waitUntil([this] { return !ui::AlertOverlay::openAlerts(&w->window).isEmpty(); }));
        const QList<ui::AlertOverlay*> open = ui::AlertOverlay::openAlerts(&w->window);
        return open.isEmpty() ? nullptr : open.last()->card();
    }
    // An ASSERT inside this helper only leaves the helper, so the caller carries on after a
    // missing card or action; the wait below then fails instead.
    void answer(ui::AlertCard* card, bool confirm) {
        ASSERT_TRUE(card);
        // Confirm and cancel are separate actions on the card; a card with one button has no
        // cancel action, and passing false for it fails here.
        ui::AlertAction* action = confirm ? card->confirmAction() : card->cancelAction();
        ASSERT_TRUE(action);
        QTest::mouseClick(action, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([this] { return ui::AlertOverlay::openAlerts(&w->window).isEmpty(); }));
    }
    static QString accessibleText(QWidget* widget, QAccessible::Text which) {
        return ui::test::accessible(widget)->text(which);
    }

    // Inline static, so the suite's data folder needs no definition outside the class.
    static inline QTemporaryDir* dataDir = nullptr;
    std::unique_ptr<devserver::testing::TestServer> service;
    devserver::DevServer* server = nullptr;
    QSslConfiguration serviceTls;
    QNetworkAccessManager network;
    QTemporaryDir storeDir;
    shell::NoCrashReporter crashReporter;
    std::unique_ptr<testing::AccountStack> stack;
    std::unique_ptr<account::AccountRepository> accounts;
    testing::FakeNative native;
    // Built with the fake native side's messenger and an empty configuration, so its calls reach
    // the relivo handler installed in SetUp.
    std::unique_ptr<bridges::UpdateBridge> fakeUpdates =
        std::make_unique<bridges::UpdateBridge>(native.appMessenger(), bridges::UpdateConfiguration{});
    bridges::UpdateBridge* updates = nullptr;
    // The device tests' session and recorder; the pages that use them go before them.
    std::unique_ptr<bridges::AudioSession> audioSession;
    // Created only by the microphone test, which hands it to the test page together with the
    // session.
    std::unique_ptr<bridges::AudioRecorder> audioRecorder;
    // Shared with the About page's link handler, which keeps its own copy of the pointer, so the
    // log lives as long as either of them.
    std::shared_ptr<LinkLog> links = std::make_shared<LinkLog>();
    // By default the real version is read; the About test replaces this with a reader that waits
    // until it is released.
    AppVersionReader versionReader = [] {
        return readAppVersion();
    };

    // Optional so TearDown, and the unreachable-service test, can destroy the window and its pages
    // before the objects those pages use.
    std::optional<shell::fixtures::RouterWindow> w;
    // Holds the task of the most recent push of the panel; openPanel replaces it on each call.
    std::optional<QCoro::Task<std::optional<QVariant>>> opening;
    // Set by openPanel and left pointing at the last panel it found.
    SettingsPanel* panel = nullptr;
};

// Checks the home page against the service's account, then follows each save of the preferences
// through the spy's count, one save per step.
TEST_F(SettingsPagesTest, TheHomePageShowsTheUserAndBindsTheKeyThatTheClassroomHears) {
    signIn();
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->navigationBar()->title(), QStringLiteral("设置"));
    EXPECT_EQ(home->accessibleName(), QStringLiteral("设置"));
    EXPECT_EQ(ui::test::accessible(home)->role(), QAccessible::Pane);
    // The name shown must match what the service holds for the signed-in phone.
    const devserver::Account* account = server->accounts().byPhone(kPhone);
    ASSERT_TRUE(account);
    EXPECT_EQ(home->nameLabel()->text(), account->name);
    EXPECT_TRUE(home->nameLabel()->font().bold());
    EXPECT_EQ(home->phoneLabel()->text(), kPhone);
    EXPECT_EQ(home->avatar()->size(), QSize(42, 42));
    // The service's avatar address is loaded, or the default picture stands in for it.
    EXPECT_TRUE(waitUntil([home] { return home->avatar()->shown() != ui::Avatar::Shown::loading; }));

    // Defaults: the switch off, the space bar bound.
    EXPECT_TRUE(home->pttSwitch()->isEnabled());
    EXPECT_FALSE(home->pttSwitch()->isChecked());
    EXPECT_EQ(home->keyField()->label(), QStringLiteral("Space"));
    EXPECT_EQ(ui::test::accessible(home->pttSwitch())->role(), QAccessible::CheckBox);
    EXPECT_EQ(ui::test::accessible(home->keyField())->role(), QAccessible::Button);
    EXPECT_EQ(accessibleText(home->keyField(), QAccessible::Name), QStringLiteral("绑定语音按键"));

    const std::int64_t userId = stack->auth.currentUser()->id;
    // Every save of the preferences emits changed once, so counts 1 to 5 below mark the switch,
    // F5, the key A, the reset and the accessible toggle.
    QSignalSpy saved(&stack->preferences, &shell::PreferencesRepository::changed);
    QTest::mouseClick(home->pttSwitch(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    // Reads the stored preferences back rather than trusting the switch, so the check covers the
    // save itself.
    EXPECT_TRUE(run(stack->preferences.load(userId)).value().physicalPttEnabled);

    // Binding: a click starts the capture, the key is saved, a click where no control is ends it.
    QTest::mouseClick(home->keyField(), Qt::LeftButton);
    // A click on the field gives it focus, which is what starts the capture.
    ASSERT_TRUE(home->keyField()->hasFocus());
    QTest::keyClick(home->keyField(), Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return saved.count() == 2; }));
    // A key with no character, such as F5, is stored as the non-character base plus its Qt key
    // code, so it cannot collide with a character's code.
    EXPECT_EQ(run(stack->preferences.load(userId)).value().pttKeyboardKeyId,
              ui::kNonCharacterKeyBase + Qt::Key_F5);
    EXPECT_EQ(home->keyField()->label(), QStringLiteral("F5"));
    EXPECT_EQ(accessibleText(home->keyField(), QAccessible::Description), QStringLiteral("F5"));
    saveShot(panel, QStringLiteral("settings_key_capture.png"));
    // A click on the phone label, which takes no part in binding, moves focus away and ends the
    // capture; a later B reaches the window and nothing is saved, so the count stays at 2.
    QTest::mouseClick(home->phoneLabel(), Qt::LeftButton);
    EXPECT_FALSE(home->keyField()->hasFocus());
    QTest::keyClick(home->window(), Qt::Key_B);
    testing::drainEvents();
    EXPECT_EQ(saved.count(), 2);

    // Assistive tools start the capture with the field's press action.
    QAccessibleActionInterface* actions = ui::test::accessible(home->keyField())->actionInterface();
    ASSERT_TRUE(actions);
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(home->keyField()->hasFocus());
    QTest::keyClick(home->keyField(), Qt::Key_A);
    EXPECT_TRUE(waitUntil([&] { return saved.count() == 3; }));
    // A key with a character is stored as the character itself, here the lower-case a, not as a Qt
    // key code.
    EXPECT_EQ(run(stack->preferences.load(userId)).value().pttKeyboardKeyId, 'a');
    // Ends the capture so the reset click below is not taken as the next key.
    home->keyField()->clearFocus();

    QTest::mouseClick(home->resetRow(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return saved.count() == 4; }));
    // The reset brings back the key code 32, the space character, and keeps the switch on, as the
    // toggle below, which turns it off, shows.
    EXPECT_EQ(run(stack->preferences.load(userId)).value(), (shell::Preferences{true, 32, false}));
    EXPECT_EQ(home->keyField()->label(), QStringLiteral("Space"));

    // Assistive tools toggle the switch without a click.
    QAccessibleActionInterface* switchActions = ui::test::accessible(home->pttSwitch())->actionInterface();
    ASSERT_TRUE(switchActions);
    switchActions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(waitUntil([&] { return saved.count() == 5; }));
    EXPECT_FALSE(run(stack->preferences.load(userId)).value().physicalPttEnabled);
    // After draining, the count is still 5, so a single toggle saves once and not twice.
    testing::drainEvents();
    EXPECT_EQ(saved.count(), 5);
    saveShot(panel, QStringLiteral("settings_page.png"));
}

// With nobody signed in, the page shows placeholder texts and the default avatar, and every
// push-to-talk control is disabled.
TEST_F(SettingsPagesTest, WithoutPreferencesTheKeyControlsAreDisabledAndEmpty) {
    SettingsPage* home = openPanel();  // nobody signed in: nothing to load
    ASSERT_TRUE(home);
    EXPECT_EQ(home->nameLabel()->text(), QStringLiteral("无姓名"));
    EXPECT_EQ(home->phoneLabel()->text(), QStringLiteral("未绑定手机号"));
    EXPECT_EQ(home->avatar()->shown(), ui::Avatar::Shown::fallback);
    EXPECT_FALSE(home->pttSwitch()->isEnabled());
    EXPECT_FALSE(home->pttSwitch()->isChecked());
    EXPECT_FALSE(home->keyField()->isEnabled());
    EXPECT_EQ(home->keyField()->label(), QString());
    EXPECT_FALSE(home->resetRow()->isEnabled());
    // A click on the disabled field gives it no focus, so no capture can start.
    QTest::mouseClick(home->keyField(), Qt::LeftButton);
    EXPECT_FALSE(home->keyField()->hasFocus());
    // The rest works as ever.
    for (QWidget* control : std::initializer_list<QWidget*>{home->aboutRow(), home->updateRow(),
                                                            home->diagnosticsRow(), home->signOutButton()})
        EXPECT_TRUE(control->isEnabled()) << accessibleText(control, QAccessible::Name).toStdString();
}

// Starts on the back button and expects each Tab to move one step along the list; the last step
// comes back to the back button, so the order forms a closed loop.
TEST_F(SettingsPagesTest, TabVisitsTheControlsInOrderReturnPressesAndEscapeGoesBack) {
    signIn();
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    home->backButton()->setFocus(Qt::TabFocusReason);
    const std::vector<QWidget*> order{home->pttSwitch(),     home->keyField(),  home->resetRow(),
                                      home->aboutRow(),      home->updateRow(), home->diagnosticsRow(),
                                      home->signOutButton(), home->backButton()};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "expected " << accessibleText(expected, QAccessible::Name).toStdString();
    }
    // Space and Return both toggle the focused switch.
    home->pttSwitch()->setFocus(Qt::TabFocusReason);
    // Return is the key tried here, and the wait shows the switch turning on.
    QTest::keyClick(home->pttSwitch(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return home->pttSwitch()->isChecked(); }));

    // The key field is a Tab stop; Return starts its capture and the next key is bound.
    home->keyField()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(home->keyField(), Qt::Key_Return);
    EXPECT_TRUE(home->keyField()->isCapturing());
    QTest::keyClick(home->keyField(), Qt::Key_F7);
    EXPECT_TRUE(waitUntil([&] { return home->keyField()->label() == QStringLiteral("F7"); }));
    // Once a key is bound the capture has ended, so Tab moves focus on instead of being bound.
    QTest::keyClick(home->keyField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), home->resetRow()) << "Tab leaves once the key is bound";

    // Return on "关于Orvela" opens the About page; Escape comes back; Escape at home closes.
    home->aboutRow()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(home->aboutRow(), Qt::Key_Return);
    // The About page is pushed onto the panel's own stack, so the panel's top name changes while
    // the router's top stays the panel.
    EXPECT_TRUE(waitUntil([this] { return panel->topName() == QStringLiteral("settingsAbout"); }));
    waitSlides();
    auto* about = qobject_cast<AboutPage*>(panel->topPage());
    ASSERT_TRUE(about);
    // Escape goes to whatever has focus, or to the page itself if nothing does, so it reaches the
    // page's handler either way.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return panel->topName() == QStringLiteral("/"); }));
    waitSlides();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : home, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return !panelOpen(); }));
    // The push task started by openPanel finishes only once the panel is closed.
    ASSERT_TRUE(waitUntil([this] { return opening->isReady(); }));
}

// Each step presses the row, checks the running state while the relivo call is held, then answers
// the call: an error ends as failed, and a plain false ends back at the chevron.
TEST_F(SettingsPagesTest, TheUpdateRowShowsTheRunningCheckItsFailureAndThenItsSuccess) {
    signIn();
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->updateMark(), SettingsPage::UpdateMark::chevron);

    struct Step {
        MethodResponse answer;
        SettingsPage::UpdateMark after;
    };
    const Step steps[] = {
        {MethodResponse::error("network_error", std::string("offline")), SettingsPage::UpdateMark::failed},
        {MethodResponse::success(codec::EncodableValue(false)), SettingsPage::UpdateMark::chevron},
    };
    for (const Step& step : steps) {
        QTest::mouseClick(home->updateRow(), Qt::LeftButton);
        // The mark switches to running at once, before the call is even seen on the channel.
        EXPECT_EQ(home->updateMark(), SettingsPage::UpdateMark::running);
        auto* spinner = qobject_cast<ui::ActivityIndicator*>(home->updateRow()->trailingWidget());
        ASSERT_TRUE(spinner);
        EXPECT_TRUE(spinner->isVisible());
        // The call is held by the handler set up in SetUp, so the check stays running until the
        // test answers it.
        ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
        // A second press while the check runs starts nothing.
        QTest::mouseClick(home->updateRow(), Qt::LeftButton);
        testing::drainEvents();
        EXPECT_EQ(native.heldCount(), 1u);
        native.releaseHeld(step.answer);
        // The model's running flag clearing is the sign that the answer has been handled.
        EXPECT_TRUE(waitUntil([&] { return !home->model().checkUpdate.running(); }));
        EXPECT_EQ(home->updateMark(), step.after);
        if (step.after == SettingsPage::UpdateMark::failed) {
            auto* failed = qobject_cast<QLabel*>(home->updateRow()->trailingWidget());
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->text(), QStringLiteral("更新失败"));
            // The label's palette colour is compared with the style's red, which is the colour it
            // is painted in.
            EXPECT_EQ(failed->palette().color(failed->foregroundRole()), ui::style::kRed);  // as painted
            EXPECT_EQ(accessibleText(home->updateRow(), QAccessible::Description),
                      QStringLiteral("更新失败"));
            saveShot(panel, QStringLiteral("settings_update_failed.png"));
        } else {
            // After a success the row has no trailing widget at all, which is where the chevron
            // comes from.
            EXPECT_EQ(home->updateRow()->trailingWidget(), nullptr);
        }
    }
    // Exactly one call per step reached the channel, two in all, despite the extra presses.
    EXPECT_EQ(native.methods("relivo"), (std::vector<std::string>{"checkForUpdate", "checkForUpdate"}));
}

// Uses the real update plug-in and its dialogs instead of the fake, pointed at an address that
// refuses connections.
TEST_F(SettingsPagesTest, AnUpdateCheckThatCannotReachTheServiceShowsUpdateFailedAndNothingElse) {
    // The real update plug-in with its dialogs, pointed at a port where nothing listens.
    QTcpServer closed;
    // Listening on any free port and closing it again yields a port number on which nothing is
    // expected to listen.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    testing::RunningEngine engine;
    client::PluginRegistrar* registrar = engine.registrar("RelivoPluginCApi");
    relivo::UpdaterOptions options;
    // The running version the plug-in compares with what the service would offer.
    options.runningVersion = QStringLiteral("0.1.0");
    // The plug-in's dialogs are real, so the test can check below that none of them is shown.
    options.ui = std::make_shared<relivo::DialogUpdateUi>(registrar);
    relivo::registerUpdater(registrar, std::move(options));
    const QString unreachable = QStringLiteral("https://127.0.0.1:%1").arg(port);
    // The bridge keeps an initialised state outside the object; clearing it lets initUpdate below
    // run again, and it is cleared once more at the end for the tests that follow.
    bridges::UpdateBridge::resetInitialisedForTesting();
    bridges::UpdateBridge realUpdates(
        engine.context->messenger,
        bridges::UpdateConfiguration{unreachable + QStringLiteral("/api/app_version/"), QStringLiteral("1"),
                                     unreachable + QStringLiteral("/appcast.xml"),
                                     unreachable + QStringLiteral("/appcast-win.xml"), QString()});
    // Like the classroom, the bridge is initialised before any check; the check from the page
    // depends on it.
    ASSERT_TRUE(run(realUpdates.initUpdate()).isOk());  // as the classroom does at start
    // Repointed before openPanel, because the home page's factory reads this pointer when the page
    // is built.
    updates = &realUpdates;

    signIn();
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    QTest::mouseClick(home->updateRow(), Qt::LeftButton);
    // The failure has to come from the unreachable address, so the mark is waited for rather than
    // checked at once.
    EXPECT_TRUE(waitUntil([&] { return home->updateMark() == SettingsPage::UpdateMark::failed; }));
    testing::drainEvents();
    // The failure is shown only on the row: no alert and no other visible top-level window, such
    // as one of the plug-in's dialogs.
    EXPECT_TRUE(ui::AlertOverlay::openAlerts(&w->window).isEmpty());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == &w->window || !top->isVisible()) << top->metaObject()->className();
    EXPECT_TRUE(panelOpen());
    // The pages hold the bridge by reference, and the bridge lives only until the end of this
    // scope, so the window must go first.
    w.reset();  // the pages go before the bridge they use
    bridges::UpdateBridge::resetInitialisedForTesting();
}

// Runs twice, cancelling first and then confirming; the cancel leaves the user signed in, so the
// second pass can open the panel again.
TEST_F(SettingsPagesTest, SigningOutClosesThePanelFirstAndAsksOverTheClassroom) {
    signIn();
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        SettingsPage* home = openPanel();
        ASSERT_TRUE(home);
        EXPECT_TRUE(home->signOutButton()->font().bold());
        QTest::mouseClick(home->signOutButton(), Qt::LeftButton);
        ui::AlertCard* card = alert();
        ASSERT_TRUE(card);
        // The panel is already closed by the time the question shows, so the alert sits over the
        // classroom.
        EXPECT_FALSE(panelOpen());
        ASSERT_TRUE(waitUntil([this] { return opening->isReady(); }));
        EXPECT_EQ(accessibleText(card, QAccessible::Name), QStringLiteral("确认退出登录？"));
        ASSERT_TRUE(card->cancelAction());
        EXPECT_EQ(card->cancelAction()->text(), QStringLiteral("取消"));
        EXPECT_EQ(card->confirmAction()->text(), QStringLiteral("退出登录"));
        EXPECT_EQ(card->confirmAction()->kind(), ui::AlertAction::Kind::destructiveConfirm);
        answer(card, confirm);
        // After a cancel the user is still signed in; after a confirm the user is gone; has_value
        // differs from confirm in both cases.
        EXPECT_TRUE(waitUntil([&] { return stack->auth.currentUser().has_value() != confirm; }));
        w->settle();
    }
    // Only the confirmed pass signs out, so the reason read here belongs to that pass.
    EXPECT_EQ(stack->auth.takeLogoutReason(), account::LogoutReason::userInitiated);
}

TEST_F(SettingsPagesTest, TheAboutPageShowsTheVersionAndOpensEveryAddress) {
    // The version answers when the test says so.
    auto release = std::make_shared<std::function<void()>>();
    versionReader = [release]() -> QCoro::Task<AppVersion> {
        QTimer gate;
        gate.setSingleShot(true);
        // A one-hour timer keeps the reader suspended for the whole test unless it is released.
        gate.start(std::chrono::hours(1));
        *release = [&gate] {
            gate.start(0);
        };
        co_await gate;
        *release = nullptr;
        co_return AppVersion{QStringLiteral("1.1.7"), QStringLiteral("37")};
    };
    signIn();
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    QTest::mouseClick(home->aboutRow(), Qt::LeftButton);
    // Checked at once, with no wait: a click on the row pushes the About page straight away.
    ASSERT_EQ(panel->topName(), QStringLiteral("settingsAbout"));
    auto* about = qobject_cast<AboutPage*>(panel->topPage());
    ASSERT_TRUE(about);
    EXPECT_EQ(about->navigationBar()->title(), QStringLiteral("关于Orvela"));
    EXPECT_EQ(about->accessibleName(), QStringLiteral("关于Orvela"));
    // Until the reader answers, the label shows the v prefix and a loading text.
    EXPECT_EQ(about->versionLabel()->text(), QStringLiteral("v加载中..."));
    EXPECT_EQ(about->iconLabel()->size(), QSize(60, 60));
    // A set handle proves the page started reading the version when it was built.
    ASSERT_TRUE(*release);
    (*release)();
    // The label joins the prefix v, the version and the build number with a dash: 1.1.7 and 37
    // give v1.1.7-37.
    EXPECT_TRUE(waitUntil([&] { return about->versionLabel()->text() == QStringLiteral("v1.1.7-37"); }));
    EXPECT_EQ(accessibleText(about->versionLabel(), QAccessible::Name), QStringLiteral("v1.1.7-37"));
    waitSlides();

    struct Row {
        QString title, subtitle;
        QUrl address;
    };
    const Row rows[] = {
        {QStringLiteral("App 备案编号"), QStringLiteral("京ICP备00000000号-1A"),
         QUrl(QStringLiteral("https://beian.example/"))},
        {QStringLiteral("ICP 许可证号"), QStringLiteral("京B2-00000000"),
         QUrl(QStringLiteral("https://tsm.example/"))},
        {QStringLiteral("用户协议"), QString(), QUrl(server->baseUrl() + QStringLiteral("/terms/"))},
        {QStringLiteral("隐私政策"), QString(), QUrl(server->baseUrl() + QStringLiteral("/privacy/"))},
    };
    // The page must have exactly the four rows listed here, in this order.
    ASSERT_EQ(about->rows().size(), qsizetype(std::size(rows)));
    std::vector<QUrl> expected;
    for (qsizetype i = 0; i < about->rows().size(); ++i) {
        ui::ListRow* row = about->rows()[i];
        SCOPED_TRACE(rows[i].title.toStdString());
        EXPECT_EQ(row->text(), rows[i].title);
        EXPECT_EQ(row->subtitle(), rows[i].subtitle);
        // A click and, from the keyboard, Return on the focused row.
        QTest::mouseClick(row, Qt::LeftButton);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        // Each row is opened twice, once by the click and once by Return, so the log grows by two
        // per row; after the second row it holds four entries.
        EXPECT_TRUE(waitUntil([&] { return links->opened.size() == expected.size() + 2; }));
        expected.push_back(rows[i].address);
        expected.push_back(rows[i].address);
    }
    // Every address was opened in row order, each twice, and nothing else was opened.
    EXPECT_EQ(links->opened, expected);
    // The first row is focused so the screenshot shows its focus ring.
    about->rows().first()->setFocus(Qt::TabFocusReason);
    saveShot(panel, QStringLiteral("settings_about_page.png"));
    // Tab from the back button reaches the rows in order.
    about->backButton()->setFocus(Qt::TabFocusReason);
    for (ui::ListRow* row : about->rows()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), row);
    }
    // "返回" goes back to the first page.
    QTest::mouseClick(about->backButton(), Qt::LeftButton);
    // Checked at once, with no wait: the back button pops the page straight away.
    EXPECT_EQ(panel->topName(), QStringLiteral("/"));
}

// The refused case runs first and leaves the account in place, so the same account can be deleted
// in the second case.
TEST_F(SettingsPagesTest, AccountDeletionAgainstTheLocalLessonService) {
    struct Case {
        const char* what;
        bool suspended;  // the service refuses a suspended user (403)
        bool deleted;
    };
    const Case cases[] = {{"refused", true, false}, {"deleted", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signIn();
        // Not const, because the account is looked up again by id and marked forbidden below.
        devserver::Account* account = server->accounts().byPhone(kPhone);
        ASSERT_TRUE(account);
        const qint64 id = account->id;
        SettingsPage* home = openPanel();
        ASSERT_TRUE(home);
        // Nothing on the panel leads to the page: it opens by its name only.
        for (auto* button : panel->findChildren<QAbstractButton*>())
            EXPECT_NE(button->text(), QStringLiteral("删除账户"));
        // The push's task is kept until the end of this iteration so that it is not dropped while
        // the page is open.
        QCoro::Task<std::optional<QVariant>> pushed = panel->push(QStringLiteral("settingsAccountDeletion"));
        waitSlides();
        auto* page = qobject_cast<AccountDeletionPage*>(panel->topPage());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->navigationBar()->title(), QStringLiteral("删除账户"));
        EXPECT_EQ(page->accessibleName(), QStringLiteral("删除账户"));
        ASSERT_EQ(page->lines().size(), 3);
        EXPECT_EQ(page->lines()[0]->text(), QStringLiteral("我们会在30天内处理您的删除请求。"));
        EXPECT_EQ(page->lines()[1]->text(), QStringLiteral("在此期间，您可以重新登录以取消删除操作。"));
        EXPECT_EQ(page->lines()[2]->text(),
                  QStringLiteral("删除账户后，您的个人数据将被永久删除，且无法恢复。"));
        EXPECT_TRUE(page->lines()[2]->font().bold());
        // Each text after its mark, all in one column: the third wraps, and its second line
        // starts under its text, not under the mark.
        for (const QLabel* line : page->lines()) {
            EXPECT_EQ(line->x(), page->lines()[0]->x());
            const auto marks = page->findChildren<QLabel*>();
            EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](const QLabel* mark) {
                return mark->text() == QStringLiteral("•") && mark->geometry().right() < line->x() &&
                       mark->y() == line->y();
            }));
        }
        // Taller than one and a half text lines means the third line wrapped onto at least a
        // second line.
        EXPECT_GT(page->lines()[2]->height(), QFontMetrics(page->lines()[2]->font()).height() * 3 / 2);
        EXPECT_TRUE(page->deleteButton()->isVisible());
        EXPECT_FALSE(page->indicator()->isVisible());
        EXPECT_EQ(page->deleteButton()->tint(), ui::FilledButton::Tint::red);
        // Only one screenshot of the page is kept, from the case that goes on to delete.
        if (!c.suspended)
            saveShot(panel, QStringLiteral("settings_account_deletion_page.png"));

        // A suspended account makes the service refuse the deletion request; the other case clears
        // the flag.
        server->accounts().setForbidden(id, c.suspended);
        page->deleteButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->deleteButton(), Qt::Key_Return);
        ui::AlertCard* confirm = alert();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(accessibleText(confirm, QAccessible::Name), QStringLiteral("确认删除账户？"));
        EXPECT_EQ(confirm->confirmAction()->text(), QStringLiteral("确认删除"));
        EXPECT_EQ(confirm->confirmAction()->kind(), ui::AlertAction::Kind::destructiveConfirm);
        EXPECT_EQ(confirm->cancelAction()->text(), QStringLiteral("取消"));
        // Confirming sends the request; what follows depends on the case.
        answer(confirm, true);

        if (c.deleted) {
            // A successful deletion signs the user out and records the sign-out as user initiated.
            EXPECT_TRUE(waitUntil([&] { return !stack->auth.currentUser(); }));
            EXPECT_EQ(stack->auth.takeLogoutReason(), account::LogoutReason::userInitiated);
            EXPECT_TRUE(waitUntil([this] { return !panelOpen(); }));
            const auto& all = server->accounts().accounts();
            // The service keeps the account but marks it deleted; the record is searched by id.
            EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                    [id](const devserver::Account& a) { return a.id == id && a.deleted; }));
            EXPECT_TRUE(ui::AlertOverlay::openAlerts(&w->window).isEmpty());
        } else {
            // A refused deletion is answered with a second alert that has only a confirm action.
            ui::AlertCard* failed = alert();
            ASSERT_TRUE(failed);
            EXPECT_EQ(accessibleText(failed, QAccessible::Name), QStringLiteral("删除失败"));
            EXPECT_FALSE(failed->cancelAction());
            answer(failed, true);
            EXPECT_TRUE(stack->auth.currentUser().has_value());
            ASSERT_TRUE(server->accounts().byId(id));  // still there
            // Once a result has come back, the page hides both the button and the indicator, so it
            // cannot be pressed again.
            EXPECT_FALSE(page->deleteButton()->isVisible()) << "a result shows nothing more";
            EXPECT_FALSE(page->indicator()->isVisible());
            EXPECT_TRUE(panelOpen());
            // The flag is cleared and the panel closed so that the next case starts from the
            // classroom.
            server->accounts().setForbidden(id, false);
            panel->close();
        }
        // Lets the panel's closing finish before the next iteration opens it again.
        w->settle();
    }
}

using testing::deviceReport;

TEST_F(SettingsPagesTest, AudioDeviceGroupChoosesTheMicrophoneAndSpeakerKeptPerUser) {
    // Shared by reference with the handler, so changing it changes what the next device list
    // reports.
    bool headset = true;
    native.handle(voxlane_protocol::kAudioDevicesChannel, [&headset](const codec::MethodCall& call) {
        return call.method == voxlane_protocol::kListDevices ? MethodResponse::success(deviceReport(headset))
                                                             : MethodResponse::success();
    });
    // Kept in the fixture, which destroys the window before the session, so the pages that use it
    // go first.
    audioSession = std::make_unique<bridges::AudioSession>(native.appMessenger());
    bridges::AudioSession& audio = *audioSession;
    // Replaces the home page registered in SetUp with one that has the audio session, which gives
    // it the device rows; this must happen before openPanel.
    w->settingsPages->set(QStringLiteral("/"), [this, &audio](SettingsPanel& panel, QWidget* parent) {
        return new SettingsPage({stack->auth, stack->preferences, *updates, avatarGet(), &audio}, panel,
                                parent);
    });
    // One page type serves both kinds; the kind decides both the route and which devices the page
    // lists.
    for (const auto kind : {bridges::AudioDeviceKind::input, bridges::AudioDeviceKind::output}) {
        w->settingsPages->set(
            kind == bridges::AudioDeviceKind::input ? kMicrophoneRoute : kSpeakerRoute,
            [this, &audio, kind](SettingsPanel& panel, QWidget* parent) {
                return new AudioDevicePage(kind, {stack->auth, stack->preferences, audio}, panel, parent);
            });
    }
    signIn();
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    ui::ListRow* microphone = home->microphoneRow();
    ui::ListRow* speaker = home->speakerRow();
    ASSERT_TRUE(microphone && speaker);
    for (ui::ListRow* row : {microphone, speaker}) {
        EXPECT_EQ(ui::test::accessible(row)->role(), QAccessible::Button);
        EXPECT_TRUE(row->isEnabled());
        // Before any choice is stored, both rows describe themselves as following the system.
        EXPECT_TRUE(waitUntil(
            [&] { return accessibleText(row, QAccessible::Description) == QStringLiteral("跟随系统"); }));
    }
    EXPECT_EQ(accessibleText(microphone, QAccessible::Name), QStringLiteral("麦克风"));
    EXPECT_EQ(accessibleText(speaker, QAccessible::Name), QStringLiteral("扬声器"));
    // The group sits after the push-to-talk rows in the Tab order.
    home->resetRow()->setFocus(Qt::TabFocusReason);
    // The audio group comes after the reset row and before the About row in the Tab order.
    for (QWidget* expected :
         std::initializer_list<QWidget*>{microphone, speaker, home->microphoneTestRow(), home->aboutRow()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    saveShot(&w->window, QStringLiteral("settings_audio_devices.png"));

    // Return on "麦克风" opens the choice: the system first (naming its device), then each device.
    microphone->setFocus(Qt::TabFocusReason);
    QTest::keyClick(microphone, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return panel->topName() == kMicrophoneRoute; }));
    waitSlides();
    auto* choice = qobject_cast<AudioDevicePage*>(panel->topPage());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->navigationBar()->title(), QStringLiteral("麦克风"));
    // The list arrives from the channel, so the wait covers the system entry plus the two reported
    // devices.
    ASSERT_TRUE(waitUntil([&] { return choice->rows().size() == 3; }));
    QStringList titles;
    for (ui::ListRow* row : choice->rows()) titles << row->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("跟随系统"), QStringLiteral("内置麦克风"),
                                   QStringLiteral("USB 耳机麦克风")}));
    // The system entry names the device the system is using now, and it is the checked entry while
    // nothing else is chosen.
    EXPECT_EQ(choice->rows().first()->subtitle(), QStringLiteral("当前：内置麦克风"));
    EXPECT_TRUE(ui::test::accessible(choice->rows().first())->state().checked);
    EXPECT_FALSE(ui::test::accessible(choice->rows().last())->state().checked);
    saveShot(&w->window, QStringLiteral("settings_microphone_choice.png"));
    // Choosing a device saves its id for this user and pops back to the home page.
    QTest::mouseClick(choice->rows().last(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return panel->topName() == QStringLiteral("/"); }));
    const qint64 user = stack->auth.currentUser()->id;
    ASSERT_TRUE(waitUntil([&] {
        return run(stack->preferences.load(user)).value().microphoneDeviceId == QStringLiteral("mic_b");
    }));
    EXPECT_EQ(accessibleText(microphone, QAccessible::Description), QStringLiteral("USB 耳机麦克风"));
    // Choosing a microphone leaves the speaker's choice empty.
    EXPECT_EQ(run(stack->preferences.load(user)).value().speakerDeviceId, QString());

    // The headset unplugged: the row says its device is gone; the choice is kept for its return.
    headset = false;
    const MethodResponse unplugged = native.callApp(voxlane_protocol::kAudioDevicesChannel,
                                                    voxlane_protocol::kOnDevicesChanged, deviceReport(false));
    EXPECT_TRUE(unplugged.isSuccess());
    EXPECT_TRUE(waitUntil([&] {
        return accessibleText(microphone, QAccessible::Description) == QStringLiteral("未连接的设备");
    }));
    // The stored choice is kept while its device is gone, so it applies again when the device
    // returns.
    EXPECT_EQ(run(stack->preferences.load(user)).value().microphoneDeviceId, QStringLiteral("mic_b"));

    // Following the system again.
    QTest::mouseClick(microphone, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return panel->topName() == kMicrophoneRoute; }));
    waitSlides();
    choice = qobject_cast<AudioDevicePage*>(panel->topPage());
    ASSERT_TRUE(choice);
    // The page must have read the stored choice and listed all three entries before its rows are
    // checked.
    ASSERT_TRUE(
        waitUntil([&] { return choice->chosen() == QStringLiteral("mic_b") && choice->rows().size() == 3; }));
    // The missing device keeps its row, is still checked, and says that the system default is in
    // use meanwhile.
    EXPECT_EQ(choice->rows().last()->subtitle(), QStringLiteral("未连接，正在使用系统默认设备"));
    EXPECT_TRUE(ui::test::accessible(choice->rows().last())->state().checked);
    // Choosing the system entry stores an empty id, which means following the system.
    QTest::mouseClick(choice->rows().first(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return run(stack->preferences.load(user)).value().microphoneDeviceId.isEmpty(); }));
    EXPECT_TRUE(waitUntil(
        [&] { return accessibleText(microphone, QAccessible::Description) == QStringLiteral("跟随系统"); }));
}

// With nobody signed in there is nowhere to keep a choice, so both device rows are disabled.
TEST_F(SettingsPagesTest, AudioDeviceRowsWaitForASignedInUser) {
    native.handle(voxlane_protocol::kAudioDevicesChannel, [](const codec::MethodCall& call) {
        return call.method == voxlane_protocol::kListDevices ? MethodResponse::success(deviceReport(true))
                                                             : MethodResponse::success();
    });
    audioSession = std::make_unique<bridges::AudioSession>(native.appMessenger());
    bridges::AudioSession& audio = *audioSession;
    w->settingsPages->set(QStringLiteral("/"), [this, &audio](SettingsPanel& panel, QWidget* parent) {
        return new SettingsPage({stack->auth, stack->preferences, *updates, avatarGet(), &audio}, panel,
                                parent);
    });
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    EXPECT_FALSE(home->microphoneRow()->isEnabled());
    EXPECT_FALSE(home->speakerRow()->isEnabled());
    // The test needs no choice: it listens on the system's devices meanwhile.
    EXPECT_TRUE(home->microphoneTestRow()->isEnabled());
}

// `ms` of a loud tone from the microphone, PCM16 mono at 16 kHz.
std::vector<std::uint8_t> loudTone(int ms) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < ms * 16; ++i) {
        const auto v = static_cast<qint16>(9000 * std::sin(i * 0.2));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    return bytes;
}

// Signed out, opens the test from its row, checks the level display, records three seconds, and
// then leaves with Escape during the playback.
TEST_F(SettingsPagesTest, TheMicrophoneTestListensRecordsAndGivesTheMicrophoneBackOnEscape) {
    const std::string recorderChannel = voxlane_protocol::kAudioRecorderChannel;
    native.handle(voxlane_protocol::kAudioDevicesChannel, [](const codec::MethodCall& call) {
        return call.method == voxlane_protocol::kListDevices ? MethodResponse::success(deviceReport(true))
                                                             : MethodResponse::success();
    });
    // The recorder and player channels answer every call with success.
    native.succeed(recorderChannel);
    native.succeed(voxlane_protocol::kAudioPlayerChannel);
    audioSession = std::make_unique<bridges::AudioSession>(native.appMessenger());
    audioRecorder = std::make_unique<bridges::AudioRecorder>(native.appMessenger());
    bridges::AudioSession& audio = *audioSession;
    bridges::AudioRecorder& recorder = *audioRecorder;
    w->settingsPages->set(QStringLiteral("/"), [this, &audio](SettingsPanel& panel, QWidget* parent) {
        return new SettingsPage({stack->auth, stack->preferences, *updates, avatarGet(), &audio}, panel,
                                parent);
    });
    w->settingsPages->set(
        kMicrophoneTestRoute, [this, &audio, &recorder](SettingsPanel& panel, QWidget* parent) {
            return new MicrophoneTestPage(
                {stack->auth, stack->preferences, audio, recorder, native.appMessenger()}, panel, parent);
        });
    // Signed out: the row is there and opens the test.
    SettingsPage* home = openPanel();
    ASSERT_TRUE(home);
    ui::ListRow* row = home->microphoneTestRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(accessibleText(row, QAccessible::Name), QStringLiteral("测试麦克风"));
    EXPECT_EQ(ui::test::accessible(row)->role(), QAccessible::Button);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return panel->topName() == kMicrophoneTestRoute; }));
    waitSlides();
    auto* page = qobject_cast<MicrophoneTestPage*>(panel->topPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navigationBar()->title(), QStringLiteral("测试麦克风"));
    EXPECT_EQ(ui::test::accessible(page)->role(), QAccessible::Pane);
    EXPECT_EQ(accessibleText(page->hintLabel(), QAccessible::Name), QStringLiteral("请说几句话"));
    ui::FilledButton* action = page->actionButton();
    // The button becomes usable only after the page has started listening.
    ASSERT_TRUE(waitUntil([&] { return action->isEnabled(); }));
    EXPECT_EQ(ui::test::accessible(action)->role(), QAccessible::Button);
    EXPECT_EQ(accessibleText(action, QAccessible::Name), QStringLiteral("录音三秒并回放"));
    EXPECT_EQ(accessibleText(page->microphoneLabel(), QAccessible::Name),
              QStringLiteral("麦克风：内置麦克风"));
    EXPECT_EQ(accessibleText(page->speakerLabel(), QAccessible::Name), QStringLiteral("扬声器：内置扬声器"));
    EXPECT_FALSE(page->noticeLabel()->isVisible());
    // Opening the page already starts the recorder, which is what feeds the level display.
    EXPECT_EQ(recorder.state(), bridges::AudioRecorderState::started);

    // The level display is the classroom's, named and valued for assistive tools.
    classroom::LevelPanel* level = page->levelPanel();
    QAccessibleInterface* levelAccessible = ui::test::accessible(level);
    EXPECT_EQ(levelAccessible->role(), QAccessible::Animation);
    EXPECT_EQ(levelAccessible->text(QAccessible::Name), QStringLiteral("音量"));
    EXPECT_EQ(levelAccessible->valueInterface()->currentValue().toInt(), 0);
    // Sends one 100 ms chunk for every 100 ms asked for, each as a captured-data call from the
    // native side: speak(300) sends three chunks.
    const auto speak = [&](int ms) {
        for (int at = 0; at < ms; at += 100) {
            ASSERT_TRUE(
                native
                    .callApp(recorderChannel, "onDataCaptured", codec::EncodableMap{{"data", loudTone(100)}})
                    .isSuccess());
        }
    };
    speak(300);
    // The level rises above zero once loud audio arrives.
    EXPECT_TRUE(waitUntil([&] { return levelAccessible->valueInterface()->currentValue().toInt() > 0; }));
    // A loud level shows the display at full opacity.
    EXPECT_TRUE(waitUntil([&] { return level->opacity() == 1.0; }));
    saveShot(&w->window, QStringLiteral("settings_microphone_test.png"));

    // Tab reaches the button from the way back; Return starts the recording, whose countdown the
    // button shows while it cannot be pressed; the keyboard stays on the page meanwhile.
    page->backButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->backButton(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), action);
    QTest::keyClick(action, Qt::Key_Return);
    // Return starts the recording, and the model's phase is waited for before the label is
    // checked.
    ASSERT_TRUE(waitUntil([&] { return page->model().phase.value() == MicrophoneTest::Phase::recording; }));
    EXPECT_EQ(accessibleText(action, QAccessible::Name), QStringLiteral("正在录音… 3"));
    EXPECT_FALSE(action->isEnabled());
    // Focus stays inside the page while the button is disabled, and does not fall back to the back
    // button.
    EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page);
    EXPECT_NE(QApplication::focusWidget(), page->backButton());
    speak(1200);
    // Checked right after the chunks, with no wait: 1200 ms of captured audio turns the countdown
    // from 3 to 2.
    EXPECT_EQ(accessibleText(action, QAccessible::Name), QStringLiteral("正在录音… 2"));
    saveShot(&w->window, QStringLiteral("settings_microphone_test_recording.png"));
    // Another 1800 ms completes three seconds of recording, after which the page plays back what
    // it recorded.
    speak(1800);
    ASSERT_TRUE(waitUntil([&] { return page->model().phase.value() == MicrophoneTest::Phase::playing; }));
    EXPECT_EQ(accessibleText(action, QAccessible::Name), QStringLiteral("正在回放"));

    // Escape during the playback: the recorder is stopped and the player released at once,
    // while the page still slides away.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Escape);
    // Leaving stops the recorder and sends the player a stop, and both happen before the slide has
    // finished.
    EXPECT_TRUE(waitUntil([&] { return recorder.state() == bridges::AudioRecorderState::idle; }));
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<std::string> methods = native.methods(voxlane_protocol::kAudioPlayerChannel);
        return !methods.empty() && methods.back() == "stop";
    }));
    // The page is popped at once; only the slide animation is still running.
    EXPECT_EQ(panel->topName(), QStringLiteral("/"));
    waitSlides();
    // When the test page is gone, focus returns to the row that opened it.
    EXPECT_EQ(QApplication::focusWidget(), row) << "back to the row that opened the test";
}

}  // namespace
}  // namespace orvela::settings
