/*
 * Drives the Router through the RouterWindow fixture, which exposes the router, page counters for
 * the classroom and login routes, and settle and top helpers. The tests cover which page a
 * location builds, when a page is kept or rebuilt by key, how push tasks complete on pop, escape
 * and barrier taps, and error pages for unknown routes or failing factories. They also check the
 * settings card's dimmed barrier, the accessibility roles of pages and that nothing animates while
 * hidden. Each push returns a task that is later run to its end, so no task is left pending.
 */
#include "app/shell/error_page.h"
#include "app/shell/logger.h"
#include "app/shell/page_frame.h"
#include "tests/shell/shell_view_fixtures.h"
#include "tests/support/scoped_log_sink.h"

#include <QAccessible>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orvela::shell {
namespace {

using fixtures::ProbePage;
using fixtures::RouterWindow;

// Lists the route names of the router's stack from bottom to top, writing "<gone>" for a null
// entry.
QStringList names(const Router& router) {
    QStringList names;
    for (Page* page : router.pages()) names << (page ? page->match().name : QStringLiteral("<gone>"));
    return names;
}

// An empty location and "/" both land on the classroom route, with key "init", and activate page 1
// once.
TEST(RouterTest, StartsAtHomeForTheDefaultRouteAndKeysTheClassroomInit) {
    for (const QString& start : {QString(), QStringLiteral("/")}) {
        RouterWindow w;
        w.router->go(start);
        EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")});
        EXPECT_EQ(w.router->topPage()->match().key, QStringLiteral("init"));
        EXPECT_EQ(w.router->location(), QStringLiteral("/classroom"));
        EXPECT_EQ(w.classroom->activations[1], 1);
    }
}

// push<bool> resolves to the value given to pop when it is a bool. With no value, or a value of
// another type, it resolves to std::nullopt.
TEST(RouterTest, PushCompletesWithTheValueOfThePop) {
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));

    auto cancelled = w.router->push<bool>(QStringLiteral("login"));
    w.settle();
    EXPECT_EQ(names(*w.router), (QStringList{QStringLiteral("classroom"), QStringLiteral("login")}));
    w.router->pop();
    EXPECT_EQ(testing::run(std::move(cancelled)), std::nullopt);

    auto signedIn = w.router->push<bool>(QStringLiteral("login"));
    w.settle();
    w.router->pop(true);
    EXPECT_EQ(testing::run(std::move(signedIn)), std::optional<bool>(true));

    // A value of another type is no result.
    auto wrongType = w.router->push<bool>(QStringLiteral("login"));
    w.router->pop(QVariant::fromValue(QPoint(1, 2)));
    EXPECT_EQ(testing::run(std::move(wrongType)), std::nullopt);

    // The last page stays.
    w.router->pop(true);
    EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")});
    // Each of the three pushed login pages was disposed once.
    EXPECT_EQ(w.login->disposals.size(), 3u);
}

// The classroom's key depends on its r parameter. The same r, even with another parameter added,
// keeps the page shown and only updates its location. A new r, or going from an r back to none,
// builds a new instance. Tracing the table: page 1 stays for "/classroom", page 2 is built for the
// first r, kept twice, page 3 is built for the new second, and page 4 when r is dropped.
TEST(RouterTest, ReplaceKeepsAPageWithTheSameKeyAndBuildsAFreshOneOtherwise) {
    struct Step {
        const char* location;
        int expectedPage;  // which classroom instance shows afterwards
    };
    const Step steps[] = {
        {"/classroom", 1},
        {"/classroom?r=2024-01-01T10:00:00", 2},
        {"/classroom?r=2024-01-01T10:00:00", 2},
        {"/classroom?r=2024-01-01T10:00:00&code=1", 2},
        {"/classroom?r=2024-01-01T10:00:01", 3},
        {"/classroom", 4},
        {"/classroom", 4},
    };
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));
    for (const Step& step : steps) {
        w.router->replace(QString::fromUtf8(step.location));
        w.settle();
        // Replace swaps the only page, so the stack depth stays at one.
        ASSERT_EQ(w.router->depth(), 1) << step.location;
        EXPECT_EQ(w.top()->id(), step.expectedPage) << step.location;
        EXPECT_EQ(w.router->topPage()->match().location.toString(), QString::fromUtf8(step.location));
        // Every page but the one shown was disposed, once.
        for (int id = 1; id <= w.classroom->built; ++id)
            EXPECT_EQ(w.classroom->disposals[id], id == step.expectedPage ? 0 : 1)
                << step.location << " page " << id;
    }
    EXPECT_EQ(w.classroom->built, 4);
    // The old pages' widgets are gone too.
    EXPECT_TRUE(testing::waitUntil([&] { return w.window.findChildren<ProbePage*>().size() == 1; }));
}

// A reload of the classroom while the settings panel stands above it replaces the classroom,
// not the panel, and closes the panel: no old classroom lives on underneath.
TEST(RouterTest, ReplacingAPageClosesWhatStandsAboveIt) {
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));
    Page* classroom = w.router->topPage();
    auto settings = w.router->push(QStringLiteral("settings"));
    w.settle();
    ASSERT_EQ(w.router->depth(), 2);

    // replace takes the page to replace, not just the top one, and returns true when it finds it.
    // The settings push above it ends with std::nullopt.
    EXPECT_TRUE(w.router->replace(classroom, QStringLiteral("/classroom?r=1")));
    w.settle();
    EXPECT_EQ(testing::run(std::move(settings)), std::nullopt);
    EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")});
    EXPECT_EQ(w.classroom->built, 2);
    EXPECT_EQ(w.classroom->disposals[1], 1);
    EXPECT_EQ(w.top()->id(), 2);
    // A null page is not on the stack, so replace returns false and builds nothing.
    EXPECT_FALSE(w.router->replace(nullptr, QStringLiteral("/classroom?r=2")));
    EXPECT_EQ(w.classroom->built, 2);
}

// go to the home location pops everything above home. It rebuilds home only when the key changes;
// the r=x location gives a new key, so page 1 is disposed.
TEST(RouterTest, GoKeepsTheHomePageWhenItsKeyIsUnchanged) {
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));
    auto login = w.router->push(QStringLiteral("login"));
    w.settle();
    w.router->go(QStringLiteral("/classroom"));
    EXPECT_EQ(testing::run(std::move(login)), std::nullopt);
    EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")});
    EXPECT_EQ(w.classroom->built, 1);
    w.router->go(QStringLiteral("/classroom?r=x"));
    EXPECT_EQ(w.classroom->built, 2);
    EXPECT_EQ(w.classroom->disposals[1], 1);
}

// Pushing login hides the classroom widget instead of destroying it. On pop the same instance
// returns with its edited text and its focus, and is activated a second time.
TEST(RouterTest, CoveredPagesKeepTheirStateAndFocus) {
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));
    ProbePage* classroom = w.top();
    classroom->field->setText(QStringLiteral("edited"));
    classroom->field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return classroom->field->hasFocus(); }));

    auto login = w.router->push(QStringLiteral("login"));
    w.settle();
    // An opaque page hides what it covers; nothing is rebuilt.
    EXPECT_FALSE(classroom->isVisible());
    EXPECT_TRUE(w.top()->isAncestorOf(QApplication::focusWidget()) || w.top()->hasFocus());

    w.router->pop();
    w.settle();
    EXPECT_EQ(w.top(), classroom);
    EXPECT_TRUE(classroom->isVisible());
    EXPECT_EQ(classroom->field->text(), QStringLiteral("edited"));
    EXPECT_TRUE(classroom->field->hasFocus());
    EXPECT_EQ(w.classroom->built, 1);
    EXPECT_EQ(w.classroom->activations[1], 2);
    // Runs the login task, already completed by the pop, so it is not left pending.
    testing::run(std::move(login));
}

// Each route is opened over the classroom and closed by Escape on the focused widget, which
// completes its push with std::nullopt. The last Escape, with only the classroom left, changes
// nothing.
TEST(RouterTest, EscapeClosesTheTopPageButNeverHome) {
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));
    for (const QString& route :
         {QStringLiteral("login"), QStringLiteral("settings"), QStringLiteral("terms")}) {
        auto pushed = w.router->push(route);
        w.settle();
        ASSERT_EQ(w.router->depth(), 2) << route.toStdString();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << route.toStdString();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(testing::run(std::move(pushed)), std::nullopt) << route.toStdString();
        EXPECT_EQ(w.router->depth(), 1) << route.toStdString();
        w.settle();
    }
    // Falls back to the window when no widget has focus, so the key press is always sent
    // somewhere.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.window, Qt::Key_Escape);
    EXPECT_EQ(w.router->depth(), 1);
}

// The settings route shows a card inside a PageFrame. A click inside the card is ignored; a click
// at (10, 10), outside the centred card, closes the panel and ends its push with std::nullopt.
TEST(RouterTest, ATapOnTheSettingsBarrierClosesThePanelAndCompletesThePush) {
    RouterWindow w;
    w.router->go(QStringLiteral("/classroom"));
    auto settings = w.router->push(QStringLiteral("settings"));
    w.settle();
    // The PageFrame is found two parents above the top page's widget.
    auto* frame = qobject_cast<PageFrame*>(w.router->topPage()->parentWidget()->parentWidget());
    ASSERT_TRUE(frame);
    // The card: 380 × 500, centred; the classroom still shows under the barrier.
    EXPECT_EQ(w.router->topPage()->size(), QSize(380, 500));
    EXPECT_EQ(frame->cardRect().center(), w.window.rect().center());
    EXPECT_TRUE(w.router->pages().front()->isVisible());

    // A tap inside the card does not close it.
    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, frame->cardRect().center());
    EXPECT_EQ(w.router->depth(), 2);
    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(testing::run(std::move(settings)), std::nullopt);
    EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")});
}

// The barrier over the classroom darkens it by the alpha for each window colour. At (5, 5),
// outside the card, each checked channel must be near window × (1 − alpha / 255), within 2. Light:
// 0xF2 = 242 × (1 − 51/255) = 193.6. Dark: 0x1C = 28 × (1 − 122/255) ≈ 13.4.
TEST(RouterTest, TheBarrierDimsTheClassroomInLightAndDarkMode) {
    struct Case {
        QColor window;
        int alpha;
    };
    const Case cases[] = {{QColor(0xF2, 0xF2, 0xF7), 0x33}, {QColor(0x1C, 0x1C, 0x1E), 0x7A}};
    for (const Case& c : cases) {
        RouterWindow w;
        QPalette palette = w.window.palette();
        palette.setColor(QPalette::Window, c.window);
        w.window.setPalette(palette);
        w.router->go(QStringLiteral("/classroom"));
        // The classroom page gets the palette too, so the colour under the barrier is the chosen
        // window colour.
        w.router->pages().front()->setPalette(palette);
        auto settings = w.router->push(QStringLiteral("settings"));
        w.settle();
        const QImage shot = w.window.grab().toImage();
        const QColor seen = shot.pixelColor(5, 5);
        const double keep = 1.0 - c.alpha / 255.0;
        EXPECT_NEAR(seen.red(), c.window.red() * keep, 2.0) << c.alpha;
        EXPECT_NEAR(seen.blue(), c.window.blue() * keep, 2.0) << c.alpha;
        // The card's corner is rounded: its very corner pixel shows the barrier, not the card.
        const QRect card = w.router->topPage()->geometry().translated(
            w.router->topPage()->parentWidget()->mapTo(&w.window, QPoint(0, 0)));
        EXPECT_EQ(shot.pixelColor(card.topLeft()), seen);
        w.router->pop();
        testing::run(std::move(settings));
    }
}

// Each location fails to match a route and shows the error page above the classroom. Its labels
// are found by object name, and its back button pops back to the classroom alone. A location with
// the "/app/wechat" prefix is shown without that prefix; repeated "/app" prefixes are shown as
// given.
TEST(RouterTest, UnknownLocationsAndRedirectLoopsShowTheErrorPageAboveHome) {
    struct Case {
        const char* location;
        const char* shown;
    };
    const Case cases[] = {
        {"/nowhere", "/nowhere"},
        {"/app/wechat/nowhere?x=1", "/nowhere?x=1"},
        {"/application", "lication"},
        {"/app/app/app/app/app/app/terms", "/app/app/app/app/app/app/terms"},
    };
    for (const Case& c : cases) {
        RouterWindow w;
        w.router->go(QString::fromUtf8(c.location));
        w.settle();
        ASSERT_EQ(names(*w.router), (QStringList{QStringLiteral("classroom"), QStringLiteral("error")}))
            << c.location;
        Page* error = w.router->topPage();
        EXPECT_TRUE(qobject_cast<ErrorPage*>(error));
        auto* title = error->findChild<QLabel*>(QStringLiteral("errorTitle"));
        auto* where = error->findChild<QLabel*>(QStringLiteral("errorLocation"));
        ASSERT_TRUE(title && where);
        EXPECT_EQ(title->text(), QStringLiteral("页面不存在"));
        EXPECT_EQ(title->accessibleName(), QStringLiteral("页面不存在"));
        EXPECT_EQ(where->text(), QString::fromUtf8(c.shown));
        // The way back.
        auto* back = error->findChild<QPushButton*>();
        ASSERT_TRUE(back);
        back->click();
        EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")}) << c.location;
    }
}

// The "/app/wechat" and "/app" prefixes are stripped, while query and fragment are kept. Going to
// a pushed route from another pushed route leaves one page above the classroom, and the classroom
// is built only once.
TEST(RouterTest, DeepLinksReachTheirRoutes) {
    RouterWindow w;
    w.router->go(QStringLiteral("/app/wechat/classroom?code=1#x"));
    EXPECT_EQ(names(*w.router), QStringList{QStringLiteral("classroom")});
    EXPECT_EQ(w.router->location(), QStringLiteral("/classroom?code=1#x"));
    w.router->go(QStringLiteral("/app/settings"));
    EXPECT_EQ(names(*w.router), (QStringList{QStringLiteral("classroom"), QStringLiteral("settings")}));
    w.router->go(QStringLiteral("/terms"));
    EXPECT_EQ(names(*w.router), (QStringList{QStringLiteral("classroom"), QStringLiteral("terms")}));
    EXPECT_EQ(w.classroom->built, 1);
}

TEST(RouterTest, AFactoryThatThrowsShowsTheErrorPageWithTheCause) {
    RouterWindow w;
    // The route's factory throws instead of returning a page.
    w.router->addRoute({QStringLiteral("/broken"), QStringLiteral("broken"), PagePresentation::standard,
                        [](const RouteMatch&, QWidget*) -> Page* {
                            throw std::runtime_error("no services");
                        }});
    QStringList errors;
    // The sink collects only error-level messages. It is reset right after the push, so only the
    // failed open is recorded.
    std::optional<testing::ScopedLogSink> capture(
        std::in_place, [&](LogLevel level, const QString& message, const QString&) {
            if (level == LogLevel::error)
                errors << message;
        });
    w.router->go(QStringLiteral("/classroom"));
    auto broken = w.router->push(QStringLiteral("broken"));
    capture.reset();
    EXPECT_EQ(w.router->topPage()->match().name, QStringLiteral("error"));
    QStringList texts;
    for (QLabel* label : w.router->topPage()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("no services"))) << texts.join('|').toStdString();
    // The logged message names the path and the exception's text, which the error page shows as
    // well.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Failed to open /broken: no services")});
    w.router->pop();
    testing::run(std::move(broken));
}

// "/nowhere" gives a stack of the classroom and an error page, and each is an accessible pane
// named after its route.
TEST(RouterTest, PagesArePanesNamedByTheirRoute) {
    RouterWindow w;
    w.router->go(QStringLiteral("/nowhere"));
    for (Page* page : w.router->pages()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(page);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Pane);
        EXPECT_EQ(accessible->text(QAccessible::Name), page->match().name);
    }
}

TEST(RouterTest, NothingAnimatesWhileHidden) {
    // The window is built with false, so the router is not shown. Push and pop then take effect
    // without animation.
    RouterWindow w(false);
    w.router->go(QStringLiteral("/classroom"));
    auto login = w.router->push(QStringLiteral("login"));
    EXPECT_FALSE(w.router->isAnimating());
    w.router->pop();
    EXPECT_FALSE(w.router->isAnimating());
    testing::run(std::move(login));
}

}  // namespace
}  // namespace orvela::shell
