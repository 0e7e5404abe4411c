/*
 * Builds the frame every settings page shares: a navigation bar whose leading button closes or
 * pops the panel, and a scroll area whose content layout subclasses fill through body(). The page
 * also serves as its models' SettingsPageHost, passing alerts to showSettingsAlert, and it handles
 * Escape, Return and clicks on empty space. An accessibility factory, installed once per process,
 * reports the page as a pane. The page holds only a reference to the panel, so the panel must
 * outlive it.
 */
#include "app/settings/settings_inner_page.h"

#include "app/settings/settings_style.h"
#include "app/shell/router.h"
#include "app/shell/settings_panel.h"
#include "app/ui/alert.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/plain_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvela::settings {

namespace {

// Qt offers each factory the class names up the object's meta-object chain, so subclasses of
// SettingsInnerPage also reach this match. Returning null leaves every other class to Qt's other
// factories and its default interface.
QAccessibleInterface* innerPageAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("orvela::settings::SettingsInnerPage") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    return nullptr;
}

void ensurePaneRole() {
    // The function-local static runs the lambda only on the first page constructed, so later pages
    // never install the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(&innerPageAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

// Copies the page's alert into the shared alert options, with destructive selecting the
// destructive confirm style. It resolves to what ui::showAlert resolves to, where true means the
// user confirmed.
QCoro::Task<bool> showSettingsAlert(QWidget* context, const SettingsAlert& alert) {
    ui::AlertOptions options{
        .title = alert.title,
        .content = alert.content,
        .cancelText = alert.cancelText,
        .confirmText = alert.confirmText,
        .confirmStyle = alert.destructive ? ui::AlertStyle::destructive : ui::AlertStyle::normal,
    };
    const bool confirmed = co_await ui::showAlert(context, std::move(options));
    co_return confirmed;
}

SettingsInnerPage::SettingsInnerPage(const QString& routeName, const QString& title,
                                     shell::SettingsPanel& panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    ensurePaneRole();
    setObjectName(routeName);
    setAccessibleName(title);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, ui::style::kGroupedBackground);
    setPalette(colors);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new ui::NavigationBar(title, this);
    // The route "/" marks the panel's first page. Its leading button reads 关闭 and closes the whole
    // panel; on every other page it reads 返回 and pops one page.
    const bool first = routeName == QLatin1String("/");
    back_ = bar_->setLeading(first ? QStringLiteral("关闭") : QStringLiteral("返回"));
    back_->setAccessibleName(back_->text());
    connect(back_, &QAbstractButton::clicked, this, [this, first] {
        if (first)
            panel_.close();
        else
            panel_.pop();
    });
    outer->addWidget(bar_);

    // The body scrolls only vertically, and the scroll area takes no focus itself. The content and
    // the viewport are given the same grouped-background palette, so no second colour shows around
    // the sections.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable scroll widget is stretched to the viewport's width, so the sections span the
    // page.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    content->setPalette(colors);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->viewport()->setPalette(colors);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(style::kBodyMargin, style::kBodyTop, style::kBodyMargin, style::kBodyBottom);
    body_->setSpacing(0);
    // The stretch factor of 1 gives the scroll area all the height below the navigation bar.
    outer->addWidget(scroll, 1);
}

SettingsInnerPage::~SettingsInnerPage() = default;

QCoro::Task<bool> SettingsInnerPage::showAlert(const SettingsAlert& alert) {
    return showSettingsAlert(this, alert);
}

AlertPresenter SettingsInnerPage::closePanel() {
    // The window stays when the panel and this page go; alerts then open over the classroom.
    const QPointer<QWidget> window = this->window();
    panel_.close();
    // The presenter captures only the window, never this, so it stays usable after the panel and
    // the page are gone. If the window is deleted later, it resolves to false without showing
    // anything.
    return [window](const SettingsAlert& alert) -> QCoro::Task<bool> {
        if (!window)
            co_return false;
        const bool confirmed = co_await showSettingsAlert(window, alert);
        co_return confirmed;
    };
}

void SettingsInnerPage::pushPage(const QString& name) {
    // The push runs in tasks_, and its result is dropped; the string labels the task.
    tasks_.start(panel_.push(name), QStringLiteral("open the settings page ") + name);
}

void SettingsInnerPage::keyPressEvent(QKeyEvent* event) {
    // Only plain or keypad keys are handled here, so Shift+Return and similar combinations fall
    // through to QWidget's default.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Escape:
                event->accept();
                panel_.pop();  // from the first page this closes the panel
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Return presses the focused button only when it lies inside this page and is
                // enabled; animateClick shows the press and then emits clicked.
                if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                    button && isAncestorOf(button) && button->isEnabled()) {
                    event->accept();
                    button->animateClick();
                    return;
                }
                break;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

void SettingsInnerPage::mousePressEvent(QMouseEvent* event) {
    // Reached only when no control took the press: the page's background, a label, a row that
    // only shows something.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // Accepting the press stops it from travelling on to the page's parent widgets.
    event->accept();
}

}  // namespace orvela::settings
