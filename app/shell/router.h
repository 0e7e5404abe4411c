#pragma once
// The application's one router: the route table, the page stack inside the root view, the
// transitions, the top-level redirect for deep links and the error page for a location that
// matches no route. Pages are built by factories that the composition root registers.
//
//   router.addRoute({"/login", "login", PagePresentation::modalOpaque, makeLoginPage});
//   router.go(QStringLiteral("/classroom"));
//   const std::optional<bool> signedIn = co_await router.push<bool>(QStringLiteral("login"));
//   ...  // inside the login page: router()->pop(true);
//
// Thread contract: UI thread only. The router lives as long as its host widget's content; it
// owns the pages, which are children of the host. A push still waiting when the router goes
// never resumes.

#include "app/shell/page.h"
#include "app/shell/pending_result.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace orvela::shell {

class PageFrame;

struct Route {
    using Factory = std::function<Page*(const RouteMatch& match, QWidget* parent)>;

    QString path;
    QString name;
    PagePresentation presentation = PagePresentation::standard;
    Factory build;
};

class Router final : public QObject {
    Q_OBJECT

public:
    // The transition of every page kind.
    static constexpr int kTransitionMs = 300;

    explicit Router(QWidget* host);
    ~Router() override;
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // The router that shows `widget` (a page or anything inside one); null outside any page.
    [[nodiscard]] static Router* of(const QWidget* widget);

    void addRoute(Route route);
    [[nodiscard]] const Route* routeNamed(const QString& name) const;

    // Goes to a location from outside (start, deep link): the redirect runs, then the stack
    // becomes the home page (kept if its key is unchanged) with the target above it unless the
    // target is home itself. An unknown location shows the error page above home.
    void go(const QString& location);

    // Pushes the page of a route name (or of a location, when it starts with "/") and waits
    // until it leaves the stack: the value it was popped with, or none.
    QCoro::Task<std::optional<QVariant>> push(QString nameOrLocation);

    template <class T>
    QCoro::Task<std::optional<T>> push(QString nameOrLocation) {
        const std::optional<QVariant> result = co_await push(std::move(nameOrLocation));
        if (!result || !result->canConvert<T>())
            co_return std::nullopt;
        co_return result->value<T>();
    }

    // Pops the top page with `result`; the last page stays.
    void pop(std::optional<QVariant> result = std::nullopt);
    // Pops `page` if it is the top page; false otherwise.
    bool pop(const Page* page, std::optional<QVariant> result = std::nullopt);

    // Replaces the top page with the page of `location`. A fading page whose key is unchanged is
    // kept (and learns the new location); otherwise a fresh page is built and the old disposed.
    void replace(const QString& location);
    // Replaces `page` the same way, closing first every page above it (their pushes complete
    // without a value). False when `page` is not on the stack.
    bool replace(const Page* page, const QString& location);

    [[nodiscard]] int depth() const { return static_cast<int>(entries_.size()); }
    [[nodiscard]] Page* topPage() const;
    [[nodiscard]] QList<Page*> pages() const;
    [[nodiscard]] QString location() const;
    [[nodiscard]] bool isAnimating() const;

    // Where go() lands when the location names no other page, and the page kept under the others.
    void setHomeLocation(const QString& location) { homeLocation_ = location; }

signals:
    void locationChanged(const QString& location);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        Route route;
        RouteMatch match;
        QPointer<PageFrame> frame;
        QPointer<Page> page;
        std::shared_ptr<PendingResult> result;
        QPointer<QWidget> lastFocus;
        bool entering = false;  // its transition in is under way
    };
    // Where a location leads after the redirect: a route (none: the error page) and its match.
    struct Target {
        QString location;
        const Route* route = nullptr;
        RouteMatch match;
        QString cause;  // why it leads nowhere, when known
    };
    enum class Motion { none, animated };

    [[nodiscard]] RouteMatch matchLocation(const QString& location, const Route** route) const;
    [[nodiscard]] Target resolve(const QString& location) const;
    std::unique_ptr<Entry> build(const Target& target);
    [[nodiscard]] static bool isSamePage(const Entry& entry, const Target& target);
    static void keep(Entry& entry, const Target& target);
    void retire(std::unique_ptr<Entry> old, Motion motion);
    std::unique_ptr<Entry> buildError(const QString& location, const QString& cause);
    void place(Entry& entry, Motion motion);
    void remove(std::unique_ptr<Entry> entry, std::optional<QVariant> result, Motion motion);
    void updateCovered();
    void focusTop();
    void emitLocation();
    [[nodiscard]] Motion motion() const;

    QPointer<QWidget> host_;
    std::vector<Route> routes_;
    std::vector<std::unique_ptr<Entry>> entries_;
    QString homeLocation_;
    int running_ = 0;  // transitions under way
};

}  // namespace orvela::shell
