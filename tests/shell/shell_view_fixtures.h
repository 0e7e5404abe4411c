/*
 * Widget-test fixtures for the router. ProbePage is a Page that records in a shared PageLog when
 * it is built, activated and disposed, keyed by its instance number. probe() turns a log into a
 * route factory. RouterWindow builds a window holding a Router with four routes in different
 * presentations, shows and activates it, and offers settle() to wait out animations and top() to
 * reach the top probe page.
 */
#pragma once
// Pages and a router in a window for the frame's widget tests.

#include "app/shell/router.h"
#include "app/shell/settings_panel.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace orvela::shell::fixtures {

// What happened to the pages a route built, by instance number.
struct PageLog {
    // Also the source of instance numbers: the first page a route builds gets 1.
    int built = 0;
    std::map<int, int> activations;
    std::map<int, int> disposals;
};

class ProbePage final : public Page {
public:
    ProbePage(std::shared_ptr<PageLog> log, QWidget* parent)
        : Page(parent), log_(std::move(log)), id_(++log_->built) {
        auto* layout = new QVBoxLayout(this);
        field = new QLabel(QStringLiteral("page %1").arg(id_), this);
        // A QLabel takes no focus by default; StrongFocus gives focus tests a widget to land on.
        field->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(field);
    }
    void activate() override { ++log_->activations[id_]; }
    void dispose() override { ++log_->disposals[id_]; }
    [[nodiscard]] int id() const { return id_; }

    QLabel* field;

private:
    std::shared_ptr<PageLog> log_;
    int id_;
};

inline Route::Factory probe(std::shared_ptr<PageLog> log) {
    // The log is captured by value, so every page this route builds shares one PageLog.
    return [log](const RouteMatch&, QWidget* parent) {
        return new ProbePage(log, parent);
    };
}

// A window whose content is the router's host, with the application's routes over probe pages.
struct RouterWindow {
    // Pass false to build the routes without showing or activating the window.
    explicit RouterWindow(bool shown = true) {
        window.resize(1024, 700);
        router = new Router(&window);
        router->addRoute({QStringLiteral("/classroom"), QStringLiteral("classroom"), PagePresentation::fading,
                          probe(classroom)});
        router->addRoute(
            {QStringLiteral("/login"), QStringLiteral("login"), PagePresentation::modalOpaque, probe(login)});
        router->addRoute({QStringLiteral("/settings"), QStringLiteral("settings"),
                          PagePresentation::modalPanel,
                          [pages = settingsPages](const RouteMatch&, QWidget* parent) {
                              return new SettingsPanel(pages, parent);
                          }});
        router->addRoute(
            {QStringLiteral("/terms"), QStringLiteral("terms"), PagePresentation::standard, probe(terms)});
        if (shown) {
            window.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            // Focus needs an active window (Xvfb has no window manager to give it).
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        }
    }
    // The QPointer is null if the router is already gone, and the delete then does nothing.
    ~RouterWindow() { delete router.data(); }

    void settle() const {
        EXPECT_TRUE(testing::waitUntil([this] { return !router->isAnimating(); }));
        // After the animations end, this also runs queued calls and deferred deletes.
        testing::drainEvents();
    }
    // Null when the top page is not a ProbePage, for example the settings panel.
    [[nodiscard]] ProbePage* top() const { return dynamic_cast<ProbePage*>(router->topPage()); }

    std::shared_ptr<PageLog> classroom = std::make_shared<PageLog>();
    std::shared_ptr<PageLog> login = std::make_shared<PageLog>();
    std::shared_ptr<PageLog> terms = std::make_shared<PageLog>();
    std::shared_ptr<SettingsPages> settingsPages = std::make_shared<SettingsPages>();
    QWidget window;
    QPointer<Router> router;
};

}  // namespace orvela::shell::fixtures
