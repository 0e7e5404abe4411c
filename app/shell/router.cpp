/*
 * Keeps a stack of entries over one host widget; each entry pairs a route and its match with a
 * PageFrame holding the Page and a shared pending result. go, push, pop and replace resolve a
 * location to a Target and build entries from it. An ErrorPage stands in when no route matches,
 * the builder throws or it returns null. New entries are placed with or without an animated
 * transition, and leaving ones are removed or retired, which completes their results. After each
 * change, updateCovered hides pages under an opaque top, focusTop restores focus and
 * locationChanged reports the top location.
 */
#include "app/shell/router.h"

#include <algorithm>

#include "app/shell/deep_link.h"
#include "app/shell/error_page.h"
#include "app/shell/logger.h"
#include "app/shell/page_frame.h"
#include "app/shell/shell_style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QUrlQuery>
#include <QVariantAnimation>

#include <exception>

namespace orvela::shell {

namespace {

const QString kFadingKeyQuery = QStringLiteral("r");
const QString kInitialKey = QStringLiteral("init");
const char kRouterProperty[] = "orvelaRouter";

// Pages are panes named by their route, for assistive technologies and the whole-program tests.
QAccessibleInterface* pageAccessible(const QString& className, QObject* object) {
    // Only Page widgets get the pane role; returning null leaves every other class to the other
    // factories or Qt's default.
    if (className == QLatin1String("orvela::shell::Page") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    return nullptr;
}

// Only the panel lets the pages beneath show through; every other presentation hides what lies
// under it once it is in place.
bool coversBelow(PagePresentation presentation) {
    return presentation != PagePresentation::modalPanel;
}

// Draws `progress` (0 = out, 1 = in) of a page's transition on its frame.
void applyProgress(PageFrame& frame, qreal progress, const QRect& area) {
    switch (frame.presentation()) {
        case PagePresentation::modalOpaque:
            frame.move(0, static_cast<int>((1.0 - progress) * area.height()));
            break;
        case PagePresentation::standard:
            frame.move(static_cast<int>((1.0 - progress) * area.width()), 0);
            break;
        case PagePresentation::modalPanel:
            frame.setProgress(progress);
            break;
        case PagePresentation::fading:
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(frame.graphicsEffect()))
                effect->setOpacity(progress);
            break;
    }
}

}  // namespace

QString RouteMatch::queryValue(const QString& name) const {
    return QUrlQuery(location).queryItemValue(name, QUrl::FullyDecoded);
}

Page::Page(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // The frame paints the page's background: an opaque page would keep the root view from
    // painting, and the engine counts the root view's paints as frames.
    setAutoFillBackground(false);
}

Router::Router(QWidget* host) : QObject(host), host_(host), homeLocation_(kHomeLocation) {
    // The static initialiser installs the accessibility factory once per process, however many
    // routers are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pageAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // The property lets Router::of find this router from any widget inside the host, even one that
    // is not in a page.
    host->setProperty(kRouterProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    host->installEventFilter(this);
}

Router::~Router() {
    // Topmost first, as if each were popped; nobody is resumed any more.
    while (!entries_.empty()) {
        std::unique_ptr<Entry> entry = std::move(entries_.back());
        entries_.pop_back();
        if (entry->page)
            entry->page->dispose();
        // Frames are deleted at once because no later event loop turn can be relied on during
        // destruction.
        delete entry->frame.data();
    }
}

Router* Router::of(const QWidget* widget) {
    // Walks up the parent chain: the nearest placed Page answers first, then any widget carrying
    // the router property, such as the host.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<const Page*>(w); page && page->router())
            return page->router();
        const QVariant router = w->property(kRouterProperty);
        if (router.isValid())
            return qobject_cast<Router*>(router.value<QObject*>());
    }
    return nullptr;
}

// Routes are searched in insertion order, so when a name or path is added twice the first one
// wins.
void Router::addRoute(Route route) {
    routes_.push_back(std::move(route));
}

const Route* Router::routeNamed(const QString& name) const {
    for (const Route& route : routes_) {
        if (route.name == name)
            return &route;
    }
    return nullptr;
}

Page* Router::topPage() const {
    return entries_.empty() ? nullptr : entries_.back()->page.data();
}

QList<Page*> Router::pages() const {
    QList<Page*> pages;
    for (const auto& entry : entries_) pages << entry->page.data();
    return pages;
}

QString Router::location() const {
    return entries_.empty() ? QString() : entries_.back()->match.location.toString(QUrl::FullyEncoded);
}

bool Router::isAnimating() const {
    return running_ > 0;
}

Router::Motion Router::motion() const {
    // Nothing animates while hidden.
    return host_ && host_->isVisible() ? Motion::animated : Motion::none;
}

// A route matches on the exact path, so the query does not choose a route. For fading routes the
// key is the "r" query value, or "init" when there is no "r" item. For example, "/x" and
// "/x?r=init" both give "init", "/x?r=" gives an empty key and "/x?r=2" gives "2". Every other
// route is keyed by its whole encoded location.
RouteMatch Router::matchLocation(const QString& location, const Route** found) const {
    RouteMatch match;
    match.location = QUrl(location, QUrl::TolerantMode);
    match.path = match.location.path();
    *found = nullptr;
    for (const Route& route : routes_) {
        if (route.path == match.path) {
            *found = &route;
            match.name = route.name;
            if (route.presentation == PagePresentation::fading) {
                const QString r = match.queryValue(kFadingKeyQuery);
                match.key =
                    r.isEmpty() && !QUrlQuery(match.location).hasQueryItem(kFadingKeyQuery) ? kInitialKey : r;
            } else {
                match.key = match.location.toString(QUrl::FullyEncoded);
            }
            break;
        }
    }
    return match;
}

// When the redirect limit is exceeded, the target keeps no route, so build turns it into an error
// page showing the requested location and the cause.
Router::Target Router::resolve(const QString& requested) const {
    Target target;
    const ResolvedLocation resolved = resolveLocation(requested);
    if (resolved.redirectLimitExceeded) {
        target.location = requested;
        target.cause = QStringLiteral("重定向次数过多");
        return target;
    }
    target.location = resolved.location.toString(QUrl::FullyEncoded);
    target.match = matchLocation(target.location, &target.route);
    return target;
}

// Error entries get the standard presentation, the location as key and their own pending result,
// so a caller awaiting push still resumes.
std::unique_ptr<Router::Entry> Router::buildError(const QString& location, const QString& cause) {
    auto entry = std::make_unique<Entry>();
    entry->route = Route{QString(), QStringLiteral("error"), PagePresentation::standard, {}};
    entry->match.name = entry->route.name;
    entry->match.location = QUrl(location, QUrl::TolerantMode);
    entry->match.path = entry->match.location.path();
    entry->match.key = location;
    entry->result = std::make_shared<PendingResult>(this);
    entry->frame = new PageFrame(this, entry->route.presentation, host_);
    entry->page = new ErrorPage(location, cause, entry->frame);
    return entry;
}

// The frame is made before the page so that the route's builder can place the page in it. On a
// throw or a null page, the frame is deleted before falling back to the error page.
std::unique_ptr<Router::Entry> Router::build(const Target& target) {
    if (!target.route || !target.route->build)
        return buildError(target.location, target.cause);
    auto entry = std::make_unique<Entry>();
    entry->route = *target.route;
    entry->match = target.match;
    entry->result = std::make_shared<PendingResult>(this);
    entry->frame = new PageFrame(this, entry->route.presentation, host_);
    Page* page = nullptr;
    // Only std::exception is caught here; its message becomes the cause shown on the error page.
    try {
        page = entry->route.build(entry->match, entry->frame);
    } catch (const std::exception& error) {
        const QString cause = QString::fromUtf8(error.what());
        appLogger().error(QStringLiteral("Failed to open %1: %2").arg(target.location, cause));
        delete entry->frame.data();
        return buildError(target.location, cause);
    }
    if (!page) {
        delete entry->frame.data();
        return buildError(target.location, {});
    }
    entry->page = page;
    return entry;
}

// Only fading routes are reused in place. Moving from "/x?r=2" to "/x?r=2" keeps the page, while
// moving to "/x?r=3" builds a new one.
bool Router::isSamePage(const Entry& entry, const Target& target) {
    return target.route && target.route->presentation == PagePresentation::fading &&
           entry.match.name == target.match.name && entry.match.key == target.match.key;
}

// The entry and the page's own copy are both updated, so that the page reads the same match as the
// router's location.
void Router::keep(Entry& entry, const Target& target) {
    entry.match = target.match;
    entry.page->match_ = target.match;
}

void Router::place(Entry& entry, Motion motion) {
    Page* page = entry.page;
    // Setting router_ lets Router::of answer from any widget inside this page.
    page->router_ = this;
    page->match_ = entry.match;
    // A page is named by its title where it has one; the route's name stands in otherwise.
    if (page->accessibleName().isEmpty())
        page->setAccessibleName(entry.match.name);
    page->setObjectName(entry.match.name);
    PageFrame* frame = entry.frame;
    frame->setPage(page);
    // The frame is sized to the whole host before it is raised and shown, so the new frame stacks
    // above every earlier one.
    frame->setGeometry(host_->rect());
    frame->raise();
    frame->show();

    if (motion == Motion::animated) {
        // The animation is parented to the frame, so it goes with the frame if the frame is
        // deleted mid-transition.
        auto* animation = new QVariantAnimation(frame);
        animation->setDuration(kTransitionMs);
        animation->setEasingCurve(style::pageCurve());
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        if (entry.route.presentation == PagePresentation::fading)
            frame->setGraphicsEffect(new QGraphicsOpacityEffect(frame));
        const QRect area = host_->rect();
        // Progress 0 is applied before the first paint, so the page starts off-screen or
        // transparent instead of flashing in its final place.
        applyProgress(*frame, 0.0, area);
        connect(animation, &QVariantAnimation::valueChanged, frame,
                [frame, area](const QVariant& value) { applyProgress(*frame, value.toReal(), area); });
        ++running_;
        // While entering, this entry does not count as covering, so the page beneath stays visible
        // during the slide; the finished handler clears the flag and updates again.
        entry.entering = true;
        // The frame is found through a QPointer because entries may be gone by the time the
        // animation finishes. running_ still drops and coverage is still refreshed even if the
        // frame was deleted.
        connect(animation, &QVariantAnimation::finished, this, [this, frame = QPointer<PageFrame>(frame)] {
            --running_;
            for (const auto& e : entries_) {
                if (e->frame == frame)
                    e->entering = false;
            }
            if (frame) {
                // Dropping the effect and resetting geometry and progress leaves the frame exactly
                // in place, even after a resize that happened during the animation.
                frame->setGraphicsEffect(nullptr);
                frame->setGeometry(host_->rect());
                frame->setProgress(1.0);
            }
            updateCovered();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void Router::remove(std::unique_ptr<Entry> entry, std::optional<QVariant> result, Motion motion) {
    if (entry->page)
        entry->page->dispose();
    // The awaiting push resumes with the result before the frame goes, so the caller receives it
    // whether or not there is an animation.
    entry->result->complete(std::move(result));
    QPointer<PageFrame> frame = entry->frame;
    if (!frame)
        return;
    frame->setTop(false);
    // The leaving frame ignores clicks, so input reaches the page now on top while this one
    // animates out.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A frame that is already hidden, for example one covered by a page above, or a removal
    // without motion is deleted at once.
    if (motion == Motion::none || !frame->isVisible()) {
        delete frame.data();
        return;
    }
    auto* animation = new QVariantAnimation(frame);
    animation->setDuration(kTransitionMs);
    animation->setEasingCurve(style::pageCurve());
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    if (entry->route.presentation == PagePresentation::fading)
        frame->setGraphicsEffect(new QGraphicsOpacityEffect(frame));
    const QRect area = host_->rect();
    connect(animation, &QVariantAnimation::valueChanged, frame,
            [frame, area](const QVariant& value) { applyProgress(*frame, value.toReal(), area); });
    ++running_;
    connect(animation, &QVariantAnimation::finished, this, [this, frame] {
        --running_;
        // deleteLater is used because finished is emitted by the animation, which is a child of
        // this frame.
        if (frame)
            frame->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Walks from the top down. An entry stays shown until something above it covers it, and every
// entry under a covering one is hidden, with its focused widget saved first. For example, in the
// stack [standard, standard, modalPanel] only the bottom page is hidden.
void Router::updateCovered() {
    // Pages under an opaque page that is in place are hidden, keeping their state.
    bool covered = false;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = **it;
        if (!entry.frame)
            continue;
        // Only the topmost frame is told that it is on top.
        entry.frame->setTop(it == entries_.rbegin());
        if (covered && entry.frame->isVisible()) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && entry.frame->isAncestorOf(focus))
                entry.lastFocus = focus;
            entry.frame->hide();
        } else if (!covered && entry.frame->isHidden()) {
            entry.frame->show();
        }
        covered = covered || (coversBelow(entry.route.presentation) && !entry.entering);
    }
}

void Router::focusTop() {
    if (entries_.empty())
        return;
    Entry& top = *entries_.back();
    if (!top.page)
        return;
    // Restores the widget that had focus when this page was covered or pushed over, if it is still
    // inside the page and visible; otherwise the page itself takes focus.
    if (top.lastFocus && top.page->isAncestorOf(top.lastFocus) && top.lastFocus->isVisible())
        top.lastFocus->setFocus(Qt::OtherFocusReason);
    else
        top.page->setFocus(Qt::OtherFocusReason);
    top.page->activate();
}

void Router::emitLocation() {
    emit locationChanged(location());
}

// Resets the stack to home plus at most one page; an empty request or "/" means home. For example,
// go("/c") on [home, A, B] removes A and B without animation and places C over home. Going to a
// fading home with the same key keeps the home page and its state.
void Router::go(const QString& requested) {
    const Target target =
        resolve(requested.isEmpty() || requested == QStringLiteral("/") ? homeLocation_ : requested);
    const Motion how = motion();
    // Everything above home goes.
    while (entries_.size() > 1) {
        std::unique_ptr<Entry> entry = std::move(entries_.back());
        entries_.pop_back();
        remove(std::move(entry), std::nullopt, Motion::none);
    }
    // Home is recognised by its path alone, so a query does not change that decision.
    const bool targetIsHome = target.route && target.route->path == QUrl(homeLocation_).path();
    if (targetIsHome && !entries_.empty() && isSamePage(*entries_.front(), target)) {
        keep(*entries_.front(), target);  // the same page, with its state
    } else if (targetIsHome) {
        // The new home is built and placed before the old one is retired, so the old page stays
        // under it until covered.
        std::unique_ptr<Entry> old;
        if (!entries_.empty()) {
            old = std::move(entries_.front());
            entries_.clear();
        }
        entries_.push_back(build(target));
        place(*entries_.back(), how);
        if (old)
            retire(std::move(old), how);
    } else {
        if (entries_.empty()) {
            // With an empty stack, home is built silently underneath so that the target always has
            // a page to pop back to.
            entries_.push_back(build(resolve(homeLocation_)));
            place(*entries_.back(), Motion::none);
        }
        entries_.push_back(build(target));
        place(*entries_.back(), how);
    }
    updateCovered();
    focusTop();
    emitLocation();
}

// A bare name is first looked up as a route name and otherwise prefixed with "/". For example,
// "settings" becomes the settings route's path, or "/settings" if no route has that name. The call
// resumes when the entry is popped, replaced or cleared by go.
QCoro::Task<std::optional<QVariant>> Router::push(QString nameOrLocation) {
    QString location = nameOrLocation;
    if (!location.startsWith(QLatin1Char('/'))) {
        const Route* route = routeNamed(nameOrLocation);
        location = route ? route->path : QLatin1Char('/') + nameOrLocation;
    }
    std::unique_ptr<Entry> entry = build(resolve(location));
    // The result pointer is copied before the entry moves into the stack, so the await still has
    // it after the entry is gone.
    const std::shared_ptr<PendingResult> result = entry->result;
    if (!entries_.empty())
        entries_.back()->lastFocus = QApplication::focusWidget();
    entries_.push_back(std::move(entry));
    place(*entries_.back(), motion());
    updateCovered();
    focusTop();
    emitLocation();
    co_return co_await result->wait();
}

void Router::pop(std::optional<QVariant> result) {
    // The bottom entry is never popped, so the stack is never left empty this way.
    if (entries_.size() <= 1)
        return;
    std::unique_ptr<Entry> entry = std::move(entries_.back());
    entries_.pop_back();
    remove(std::move(entry), std::move(result), motion());
    updateCovered();
    focusTop();
    emitLocation();
}

bool Router::pop(const Page* page, std::optional<QVariant> result) {
    // The pop succeeds only when the page is on top; a page further down cannot pop itself out of
    // order.
    if (entries_.size() <= 1 || entries_.back()->page.data() != page)
        return false;
    pop(std::move(result));
    return true;
}

void Router::replace(const QString& location) {
    const Target target = resolve(location);
    // For the same fading page only the match changes: nothing is rebuilt, and coverage and focus
    // stay as they are.
    if (!entries_.empty() && isSamePage(*entries_.back(), target)) {
        keep(*entries_.back(), target);
        emitLocation();
        return;
    }
    const Motion how = motion();
    std::unique_ptr<Entry> old;
    if (!entries_.empty()) {
        old = std::move(entries_.back());
        entries_.pop_back();
    }
    entries_.push_back(build(target));
    place(*entries_.back(), how);
    if (old)
        retire(std::move(old), how);
    updateCovered();
    focusTop();
    emitLocation();
}

// Entries above the page are removed without animation, then the page, now on top, is replaced.
// The result is false when the page is null or not in the stack.
bool Router::replace(const Page* page, const QString& location) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(),
                     [page](const std::unique_ptr<Entry>& e) { return e->page.data() == page; });
    if (!page || found == entries_.end())
        return false;
    // keep counts the entries up to and including the page. For example, a page at index 1 of four
    // entries gives 2, so the two entries above it go.
    const auto keep = static_cast<std::size_t>(std::distance(entries_.begin(), found)) + 1;
    while (entries_.size() > keep) {
        std::unique_ptr<Entry> above = std::move(entries_.back());
        entries_.pop_back();
        remove(std::move(above), std::nullopt, Motion::none);
    }
    replace(location);
    return true;
}

// Unlike remove, this does not animate the old frame: it stays under the incoming page for
// kTransitionMs and is then deleted. Its awaiting push resumes with nullopt.
void Router::retire(std::unique_ptr<Entry> old, Motion motion) {
    // The new page comes in over the old one, which goes once it is covered.
    if (old->page)
        old->page->dispose();
    old->result->complete(std::nullopt);
    QPointer<PageFrame> frame = old->frame;
    if (!frame)
        return;
    frame->setTop(false);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (motion == Motion::animated && frame->isVisible())
        QTimer::singleShot(kTransitionMs, frame, [frame] { delete frame.data(); });
    else
        delete frame.data();
}

bool Router::eventFilter(QObject* watched, QEvent* event) {
    // Resizes are skipped while animations run because their lambdas hold the area captured at the
    // start; place's finished handler refits each entering frame.
    if (watched == host_ && event->type() == QEvent::Resize && running_ == 0) {
        for (const auto& entry : entries_) {
            if (entry->frame)
                entry->frame->setGeometry(host_->rect());
        }
    }
    // The filter only observes events; it never consumes them.
    return QObject::eventFilter(watched, event);
}

}  // namespace orvela::shell
