#pragma once
// A page of the router's stack: a widget that the router builds from a route, keeps (with its
// state) while other pages cover it, and disposes when it leaves the stack for good.
// Thread contract: UI thread only. The router owns its pages.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace orvela::shell {

class Router;

// How a route's page enters and leaves.
enum class PagePresentation {
    modalOpaque,  // slides up over everything; Escape closes it
    modalPanel,   // a centred card over the page below, behind a barrier; a tap on the barrier closes it
    fading,       // fades in; the same key keeps the page, another key builds a fresh one
    standard,     // slides in from the right
};

// The route a page was built for and the location that chose it.
struct RouteMatch {
    QString name;
    QString path;
    QUrl location;
    // Pages with equal keys are the same page: a fading route's "r" query ("init" when absent),
    // every other route's location.
    QString key;

    [[nodiscard]] QString queryValue(const QString& name) const;
    bool operator==(const RouteMatch&) const = default;
};

class Page : public QWidget {
    Q_OBJECT

public:
    explicit Page(QWidget* parent = nullptr);

    // The router that shows this page; null before it is placed in a stack.
    [[nodiscard]] Router* router() const { return router_; }
    [[nodiscard]] const RouteMatch& match() const { return match_; }

    // The page became the top page (also when it first shows).
    virtual void activate() {}
    // The page leaves the stack for good: stop timers and outstanding work here.
    virtual void dispose() {}

private:
    friend class Router;
    QPointer<Router> router_;
    RouteMatch match_;
};

}  // namespace orvela::shell
