/*
 * Runs a page stack inside one settings page. SettingsPages maps the fixed page names to
 * factories, and make builds a page from them, putting an error page in place of any failure. push
 * raises a new page, slides it in from the right and suspends on its PendingResult until pop or
 * dispose completes it. pop slides the top page out and deletes it, and popping the last page asks
 * the router to pop the panel itself.
 */
#include "app/shell/settings_panel.h"

#include "app/shell/logger.h"
#include "app/shell/page_bar.h"
#include "app/shell/router.h"
#include "app/shell/shell_style.h"

#include <QApplication>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <stdexcept>

namespace orvela::shell {

namespace {

const QString kHome = QStringLiteral("/");

// What stands where an inner page could not be made: the error's text and a way back.
class InvalidRoutePage final : public QWidget {
public:
    // Shown when a page cannot be built; its back button pops it like any inner page.
    InvalidRoutePage(const QString& text, SettingsPanel& panel, QWidget* parent) : QWidget(parent) {
        auto* bar = new PageBar(QString(), this);
        // The panel is captured by reference; the page is its child, so the panel outlives the
        // connection.
        connect(bar, &PageBar::backRequested, this, [&panel] { panel.pop(); });
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("invalidRoute"));
        label->setAccessibleName(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(style::kSubtitlePx);
        label->setFont(font);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        layout->addWidget(label, 1);
    }
};

// A known page that nobody has filled in yet.
class PlaceholderPage final : public QWidget {
public:
    PlaceholderPage(const QString& name, SettingsPanel& panel, QWidget* parent) : QWidget(parent) {
        auto* bar = new PageBar(name, this);
        connect(bar, &PageBar::backRequested, this, [&panel] { panel.pop(); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        layout->addStretch(1);
    }
};

}  // namespace

// The only names set and create accept; kHome ("/") is the page at the bottom of the stack.
QStringList SettingsPages::names() {
    return {kHome,
            QStringLiteral("settingsAbout"),
            QStringLiteral("settingsAccountDeletion"),
            QStringLiteral("settingsDiagnostic"),
            QStringLiteral("settingsMicrophone"),
            QStringLiteral("settingsSpeaker"),
            QStringLiteral("settingsMicrophoneTest")};
}

void SettingsPages::set(const QString& name, Factory factory) {
    if (!names().contains(name))
        throw std::invalid_argument(("Invalid route: " + name).toStdString());
    factories_.insert(name, std::move(factory));
}

// An unknown name throws; a known name with no factory, or an empty one, gets a placeholder with
// just a back bar.
QWidget* SettingsPages::create(const QString& name, SettingsPanel& panel, QWidget* parent) const {
    if (!names().contains(name))
        throw std::invalid_argument(("Invalid route: " + name).toStdString());
    const auto factory = factories_.constFind(name);
    if (factory == factories_.cend() || !*factory)
        return new PlaceholderPage(name, panel, parent);
    return (*factory)(panel, parent);
}

// The home page is built at once and never leaves: pop on it closes the panel instead.
SettingsPanel::SettingsPanel(std::shared_ptr<const SettingsPages> pages, QWidget* parent)
    : Page(parent), pages_(std::move(pages)) {
    setAccessibleName(QStringLiteral("设置"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, style::kGroupedBackground);
    setPalette(palette);
    QWidget* first = make(kHome);
    stack_.push_back({kHome, first, std::make_shared<PendingResult>(this), nullptr});
    first->setGeometry(rect());
    first->show();
}

SettingsPanel::~SettingsPanel() = default;

SettingsPanel* SettingsPanel::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* panel = qobject_cast<const SettingsPanel*>(w))
            return const_cast<SettingsPanel*>(panel);
    }
    return nullptr;
}

// Every failure path still yields a page: a throw from create or the factory is logged and shown,
// and a null result or missing pages_ gives "Invalid route: name".
QWidget* SettingsPanel::make(const QString& name) {
    QWidget* page = nullptr;
    try {
        page = pages_ ? pages_->create(name, *this, this) : nullptr;
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        appLogger().error(QStringLiteral("Failed to open the settings page %1: %2").arg(name, text));
        page = new InvalidRoutePage(text, *this, this);
    }
    if (!page)
        page = new InvalidRoutePage(QStringLiteral("Invalid route: ") + name, *this, this);
    // Reparented whatever parent the factory used, so the page lies over the panel and is
    // destroyed with it.
    page->setParent(this);
    if (page->objectName().isEmpty())
        page->setObjectName(name);
    if (page->accessibleName().isEmpty())
        page->setAccessibleName(name == kHome ? QStringLiteral("settingsHome") : name);
    return page;
}

QString SettingsPanel::topName() const {
    return stack_.empty() ? QString() : stack_.back().name;
}

QWidget* SettingsPanel::topPage() const {
    return stack_.empty() ? nullptr : stack_.back().page.data();
}

QCoro::Task<std::optional<QVariant>> SettingsPanel::push(QString name) {
    QWidget* page = make(name);
    auto result = std::make_shared<PendingResult>(this);
    QWidget* below = topPage();
    // Remembers the focused control of the page being covered, so pop can give focus back to it.
    if (QWidget* focus = QApplication::focusWidget(); below && !stack_.empty() && below->isAncestorOf(focus))
        stack_.back().lastFocus = focus;
    stack_.push_back({name, page, result, nullptr});
    page->setGeometry(rect());
    page->show();
    page->raise();
    page->setFocus(Qt::OtherFocusReason);
    // A page that takes no focus passes it to the next widget in the chain.
    if (page->focusPolicy() == Qt::NoFocus)
        page->nextInFocusChain()->setFocus(Qt::TabFocusReason);
    // The delay matches the slide; when the panel is hidden the slide is instant, so the page
    // below hides at once.
    if (below)
        // Not when the new page was popped again during its slide: `below` is the top page then.
        QTimer::singleShot(isVisible() ? Router::kTransitionMs : 0, below,
                           [this, below, page = QPointer(page)] {
                               if (page && page->isVisible() && topPage() == page)
                                   below->hide();
                           });
    // Slides from the right edge (x = width) to x = 0.
    slide(page, width(), 0, false);
    // Resumes with the value passed to pop, or with none when dispose ends the panel first.
    co_return co_await result->wait();
}

void SettingsPanel::pop(std::optional<QVariant> result) {
    if (stack_.size() <= 1) {
        close(std::move(result));
        return;
    }
    Inner inner = std::move(stack_.back());
    stack_.pop_back();
    // The result is handed over before the page slides out.
    inner.result->complete(std::move(result));
    if (inner.page)
        emit pageLeft(inner.page);
    if (QWidget* below = topPage()) {
        // push hid the covered page after its slide, so it is shown again here.
        below->show();
        // Back to the control that opened the page (a keyboard user carries on from there).
        const QPointer<QWidget> last = stack_.back().lastFocus;
        if (last && below->isAncestorOf(last) && last->isVisibleTo(below))
            last->setFocus(Qt::OtherFocusReason);
        else
            below->setFocus(Qt::OtherFocusReason);
    }
    // The popped page slides to the right edge and is deleted at the end.
    if (inner.page)
        slide(inner.page, 0, width(), true);
}

// Without a router nothing happens and the panel stays.
void SettingsPanel::close(std::optional<QVariant> result) {
    if (Router* router = this->router())
        router->pop(this, std::move(result));
}

// Completes every inner result with no value, top first, and reports each page left; the pages
// themselves stay children of the panel.
void SettingsPanel::dispose() {
    // Inner pushes end with the panel.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        it->result->complete(std::nullopt);
        if (it->page)
            emit pageLeft(it->page);
    }
}

void SettingsPanel::slide(QWidget* page, int from, int to, bool deleteAfter) {
    // Hidden: jump straight to the end and delete at once, with no animation.
    if (!isVisible()) {
        page->move(to, 0);
        if (deleteAfter)
            delete page;
        return;
    }
    // Parented to the page, so the animation is destroyed with it.
    auto* animation = new QVariantAnimation(page);
    animation->setDuration(Router::kTransitionMs);
    animation->setEasingCurve(style::pageCurve());
    animation->setStartValue(from);
    animation->setEndValue(to);
    // A sliding page is clipped to the card's rounded corners wherever it is on its way.
    const auto place = [this, page](int x) {
        page->move(x, 0);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), style::kPanelRadius - 1,
                            style::kPanelRadius - 1);
        // The mask is in page coordinates: at x = 100, the card's rounded rect, drawn in panel
        // coordinates, is shifted 100 to the left.
        page->setMask(QRegion(card.toFillPolygon().toPolygon()).translated(-x, 0));
    };
    place(from);
    connect(animation, &QVariantAnimation::valueChanged, page,
            [place](const QVariant& x) { place(x.toInt()); });
    if (deleteAfter) {
        // A leaving page lets clicks through to the page below while it slides.
        page->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(animation, &QVariantAnimation::finished, page, &QObject::deleteLater);
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Every inner page, covered ones too, follows the panel's size.
void SettingsPanel::resizeEvent(QResizeEvent*) {
    for (const Inner& inner : stack_) {
        if (inner.page)
            inner.page->setGeometry(rect());
    }
}

}  // namespace orvela::shell
