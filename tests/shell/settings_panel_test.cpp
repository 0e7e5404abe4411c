/*
 * Checks SettingsPages, the name-to-factory table for pages inside the settings panel, and
 * SettingsPanel, the page stack shown by the "settings" route. The fixture gives every known name
 * a factory that tags the page with its name, opens the classroom and pushes settings. It keeps
 * that push's task so a test can check how the panel's closing completes it. Pushes inside the
 * panel return their own tasks. The pageLeft signal reports each page as it leaves the stack.
 */
#include "tests/shell/shell_view_fixtures.h"

#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvela::shell {
namespace {

using fixtures::RouterWindow;

// A page that says which name made it.
QWidget* namedPage(const QString& name, QWidget* parent) {
    // The object name "made:" plus the name lets tests see which factory built a page.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("made:") + name);
    return page;
}

// names lists a fixed set, with "/" for the panel's first page. Only settingsAbout gets a factory
// here, yet create makes a page for every listed name. Any other name, including an empty one, one
// with a leading slash or one that differs in case, makes create throw std::invalid_argument. set
// also throws for a name not on the list.
TEST(SettingsPagesTest, MakesTheKnownNamesAndRefusesEveryOther) {
    SettingsPages pages;
    pages.set(QStringLiteral("settingsAbout"), [](SettingsPanel&, QWidget* parent) {
        return namedPage(QStringLiteral("settingsAbout"), parent);
    });
    EXPECT_EQ(SettingsPages::names(),
              (QStringList{QStringLiteral("/"), QStringLiteral("settingsAbout"),
                           QStringLiteral("settingsAccountDeletion"), QStringLiteral("settingsDiagnostic"),
                           QStringLiteral("settingsMicrophone"), QStringLiteral("settingsSpeaker"),
                           QStringLiteral("settingsMicrophoneTest")}));
    QWidget parent;
    SettingsPanel* none = nullptr;
    for (const QString& name : SettingsPages::names()) {
        std::unique_ptr<QWidget> page(pages.create(name, *none, &parent));
        EXPECT_TRUE(page) << name.toStdString();
    }
    for (const QString& name : {QStringLiteral("settings"), QStringLiteral(""),
                                QStringLiteral("/settingsAbout"), QStringLiteral("SettingsAbout")}) {
        try {
            (void)pages.create(name, *none, &parent);
            ADD_FAILURE() << "made " << name.toStdString();
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Invalid route: ") + name);
        }
    }
    EXPECT_THROW(pages.set(QStringLiteral("settingsHelp"), {}), std::invalid_argument);
}

class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces each listed page with a named one, so tests can tell pages apart by object
        // name.
        for (const QString& name : SettingsPages::names()) {
            w.settingsPages->set(name,
                                 [name](SettingsPanel&, QWidget* parent) { return namedPage(name, parent); });
        }
        w.router->go(QStringLiteral("/classroom"));
        // The task goes into an optional so a test can later move it out and run it.
        settings_.emplace(w.router->push(QStringLiteral("settings")));
        w.settle();
        panel = qobject_cast<SettingsPanel*>(w.router->topPage());
        ASSERT_TRUE(panel);
    }
    void waitSlides() {
        // Waits out the router's transition, plus 100 ms, and then handles queued events so the
        // slide has finished.
        QTest::qWait(Router::kTransitionMs + 100);
        testing::drainEvents();
    }

    RouterWindow w;
    std::optional<QCoro::Task<std::optional<QVariant>>> settings_;
    SettingsPanel* panel = nullptr;
};

TEST_F(SettingsPanelTest, StartsAtHomeAndStacksPagesByName) {
    EXPECT_EQ(panel->depth(), 1);
    EXPECT_EQ(panel->topName(), QStringLiteral("/"));
    EXPECT_EQ(panel->topPage()->objectName(), QStringLiteral("made:/"));

    QList<QPointer<QWidget>> left;
    // Using the local object as the connection's context ends the connection when the test
    // returns, before the captured list goes away.
    const QObject listening;  // the panel outlives the test's list
    QObject::connect(panel, &SettingsPanel::pageLeft, &listening,
                     [&left](QWidget* page) { left.push_back(page); });
    auto about = panel->push(QStringLiteral("settingsAbout"));
    waitSlides();
    EXPECT_EQ(panel->topPage()->objectName(), QStringLiteral("made:settingsAbout"));
    QWidget* aboutPage = panel->topPage();
    // A pushed page fills the whole panel, and SettingsPanel::of finds the panel from one of its
    // pages.
    EXPECT_EQ(panel->topPage()->geometry(), panel->rect());
    EXPECT_EQ(SettingsPanel::of(panel->topPage()), panel);
    // pop(7) completes the push with 7 in a QVariant and emits pageLeft right away, before the
    // slide out ends. Only the panel's stack changes; the router still holds the classroom and
    // settings.
    panel->pop(7);
    // Told at once, while the page still slides away.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first(), aboutPage);
    EXPECT_EQ(testing::run(std::move(about)), std::optional<QVariant>(7));
    EXPECT_EQ(panel->topName(), QStringLiteral("/"));
    EXPECT_TRUE(panel->topPage()->isVisible());
    EXPECT_EQ(w.router->depth(), 2);
}

// Popping before the push's slide ends still completes the push with std::nullopt, and leaves the
// first page shown once the slides are done.
TEST_F(SettingsPanelTest, APagePoppedDuringItsSlideLeavesThePageBelowShown) {
    auto about = panel->push(QStringLiteral("settingsAbout"));
    panel->pop();  // a quick choice: back before the slide has ended
    EXPECT_EQ(testing::run(std::move(about)), std::nullopt);
    waitSlides();
    EXPECT_EQ(panel->topName(), QStringLiteral("/"));
    EXPECT_TRUE(panel->topPage()->isVisible());
}

// A name not in the table still pushes a page, which shows "Invalid route:" and the name in a
// label named invalidRoute. Its button pops it, and the push ends with std::nullopt.
TEST_F(SettingsPanelTest, AnUnknownNameShowsTheInvalidRoutePage) {
    auto bogus = panel->push(QStringLiteral("settingsHelp"));
    waitSlides();
    EXPECT_EQ(panel->depth(), 2);
    auto* label = panel->topPage()->findChild<QLabel*>(QStringLiteral("invalidRoute"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Invalid route: settingsHelp"));
    // Its back button returns to the page below.
    panel->topPage()->findChild<QPushButton*>()->click();
    EXPECT_EQ(testing::run(std::move(bogus)), std::nullopt);
    EXPECT_EQ(panel->depth(), 1);
}

// close(true) ends every inner push with std::nullopt and completes the router's settings push
// with true. It emits pageLeft for each page on the stack, top first, and leaves only the
// classroom.
TEST_F(SettingsPanelTest, PoppingTheFirstPageOrClosingEndsThePushOfSettings) {
    QStringList left;
    const QObject listening;  // the panel outlives the test's list
    QObject::connect(panel, &SettingsPanel::pageLeft, &listening,
                     [&left](QWidget* page) { left.push_back(page->objectName()); });
    auto about = panel->push(QStringLiteral("settingsAbout"));
    panel->close(true);
    // Inner pushes end with the panel; the route's push gets the value.
    EXPECT_EQ(testing::run(std::move(about)), std::nullopt);
    EXPECT_EQ(testing::run(std::move(*settings_)), std::optional<QVariant>(true));
    // Every page that was on the stack, the top one first.
    EXPECT_EQ(left, (QStringList{QStringLiteral("made:settingsAbout"), QStringLiteral("made:/")}));
    EXPECT_EQ(w.router->depth(), 1);
}

// Popping the panel's first page closes the whole panel, completing the settings push with
// std::nullopt.
TEST_F(SettingsPanelTest, PopAtTheFirstPageClosesThePanel) {
    panel->pop();
    EXPECT_EQ(testing::run(std::move(*settings_)), std::nullopt);
    EXPECT_EQ(w.router->depth(), 1);
}

}  // namespace
}  // namespace orvela::shell
