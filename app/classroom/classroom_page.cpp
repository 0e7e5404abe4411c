#include "app/classroom/classroom_page.h"

#include "app/board/board_scroll_bar.h"
#include "app/board/board_toolbar.h"
#include "app/board/board_view.h"
#include "app/classroom/classroom_style.h"
#include "app/classroom/push_to_talk_button.h"
#include "app/classroom/status_pill.h"
#include "app/classroom/subject_badge.h"
#include "app/classroom/user_chip.h"
#include "app/classroom/voice_panel.h"
#include "app/shell/logger.h"
#include "app/shell/router.h"
#include "app/ui/alert.h"
#include "app/ui/filled_button.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <utility>

namespace orvela::classroom {

namespace {

// Runs a callback once after the next paint of the watched widget has been delivered.
class NextFrame final : public QObject {
public:
    NextFrame(QWidget* watched, QObject* context, std::function<void()> then)
        : QObject(watched), context_(context), then_(std::move(then)) {
        watched->installEventFilter(this);
        watched->update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) {
            // After the frame: not inside the paint.
            QTimer::singleShot(0, context_, std::move(then_));
            then_ = nullptr;
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QObject> context_;
    std::function<void()> then_;
};

// Where no picture can be chosen.
class NoImagePicker final : public board::ImagePicker {
public:
    QCoro::Task<Result<std::optional<board::PickedImage>>> pickImage() override {
        co_return Result<std::optional<board::PickedImage>>::error(
            makeError<board::BoardImageFailure>(QStringLiteral("无法选择图片")));
    }
};

}  // namespace

ClassroomPage::ClassroomPage(Services services, QWidget* parent)
    : Page(parent), services_(std::move(services)) {
    setAccessibleName(QStringLiteral("课堂"));
    try {
        controllerServices_.emplace(services_.controllerServices());
        controller_ = std::make_unique<ClassroomController>(*controllerServices_, services_.options);
    } catch (const std::exception& error) {
        // Without its services the classroom cannot run; the rest of the program can.
        controllerServices_.reset();
        if (services_.reportStartupFailure)
            services_.reportStartupFailure(QString::fromUtf8(error.what()));
        buildStartupFailure();
        return;
    } catch (...) {
        controllerServices_.reset();
        if (services_.reportStartupFailure)
            services_.reportStartupFailure(QStringLiteral("unknown error"));
        buildStartupFailure();
        return;
    }
    build();
    bindController();
    tasks_.start(startUp(), QStringLiteral("start the classroom"));
    afterNextFrame([this] { takeLogoutReason(); });
}

ClassroomPage::~ClassroomPage() {
    dispose();
    // The controls hold references into the controller: they go first.
    delete toolSelection_;
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    controller_.reset();
}

void ClassroomPage::buildStartupFailure() {
    // The cause went to the log; the child and the parent get a plain word and a way out.
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* title = new QLabel(QStringLiteral("启动失败"), this);
    title->setFont(ui::uiFont(ui::style::kTitleSize, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    title->setAccessibleName(title->text());
    column->addWidget(title);
    column->addSpacing(style::kAreaGap);
    auto* message = new QLabel(QStringLiteral("课堂暂时无法打开，请稍后重试。"), this);
    message->setFont(ui::uiFont(ui::style::kSubtitleSize));
    message->setAlignment(Qt::AlignHCenter);
    message->setAccessibleName(message->text());
    QPalette grey = message->palette();
    grey.setColor(QPalette::WindowText, ui::style::kSecondaryLabel);
    message->setPalette(grey);
    column->addWidget(message);
    column->addSpacing(2 * style::kAreaGap);
    auto* retry = new ui::FilledButton(QStringLiteral("重试"), ui::FilledButton::Tint::blue, this);
    retry->setAccessibleName(retry->text());
    retry->setFixedWidth(retry->sizeHint().width() + 2 * ui::style::kButtonPadding);
    connect(retry, &QAbstractButton::clicked, this, &ClassroomPage::reload);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void ClassroomPage::build() {
    ClassroomController& controller = *controller_;
    boardView_ = new board::BoardView(controller.board(), this);

    scrollBar_ = new board::BoardScrollBar(this);
    scrollBar_->setOnChange([board = &controller.board()](double value) { board->setScrollPosition(value); });

    toolbar_ = new board::BoardToolbar(this);
    toolbar_->setBackdrop(boardView_);
    if (!services_.imagePicker)
        services_.imagePicker = std::make_shared<NoImagePicker>();
    toolSelection_ = new board::BoardToolSelection(controller.board(), *services_.imagePicker, this);
    toolbar_->setOnSelect([selection = toolSelection_](board::BoardTool tool) { selection->select(tool); });

    signIn_ = new SignInButton(this);
    signIn_->hide();
    connect(signIn_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(signIn(), QStringLiteral("open the login page")); });
    chip_ = new UserChip(services_.avatarGet, this);
    chip_->hide();
    connect(chip_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(openSettings(), QStringLiteral("open the settings")); });

    badge_ = new SubjectBadge(this);
    pill_ = new StatusPill(this);

    voicePanel_ = new VoicePanel(controller.voice(), this);
    voicePanel_->hide();

    note_ = new QLabel(QStringLiteral("音频使用 AI 合成"), this);
    note_->setObjectName(QStringLiteral("classroomNote"));
    note_->setAccessibleName(note_->text());
    note_->setFont(ui::uiFont(style::kNoteSize));
    // Grey text on a faint light backing stays legible on every board colour.
    const QColor back = style::kNoteBackground;
    note_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, %5); border-radius: %6px; "
                       "padding: 1px %7px; }")
            .arg(style::kNoteText.name())
            .arg(back.red())
            .arg(back.green())
            .arg(back.blue())
            .arg(back.alpha())
            .arg(style::kNoteRadius)
            .arg(style::kNotePadding));
    note_->setAttribute(Qt::WA_TransparentForMouseEvents);
    note_->adjustSize();
}

void ClassroomPage::bindController() {
    ClassroomController& controller = *controller_;
    board::BoardController& board = controller.board();
    const auto syncBoard = [this, &board] {
        const QSize before = toolbar_->sizeHint();
        toolbar_->sync(board);
        scrollBar_->setValue(board.scrollPosition());
        // The picture button comes and goes with the lesson's features.
        if (toolbar_->sizeHint() != before)
            layoutOverlay();
    };
    connect(&board, &board::BoardController::changed, this, syncBoard);
    syncBoard();

    connect(&controller.state, &core::ValueNotifier::changed, this, [this] { syncUserArea(); });
    connect(&controller.subject, &core::ValueNotifier::changed, this, [this] { syncBadge(); });
    connect(&controller.remaining, &core::ValueNotifier::changed, this, [this] { syncBadge(); });
    connect(&controller.connectionReady, &core::ValueNotifier::changed, this, [this] { syncVoicePanel(); });
    connect(&controller.status, &core::ValueNotifier::changed, this,
            [this] { pill_->setStatus(controller_->status.value()); });
    connect(&controller, &ClassroomController::actions, this,
            [this](const UIAction& action) { onAction(action); });
    syncUserArea();
    syncBadge();
    syncVoicePanel();
    pill_->setStatus(controller.status.value());
}

void ClassroomPage::syncUserArea() {
    const ClassroomState& state = controller_->state.value();
    const bool signedOut = !state.isLoading && !state.user;
    signIn_->setVisible(signedOut);
    if (state.user)
        chip_->setUser(*state.user);
    chip_->setVisible(!state.isLoading && state.user.has_value());
    layoutOverlay();
}

void ClassroomPage::syncVoicePanel() {
    voicePanel_->setVisible(controller_->connectionReady.value());
    layoutOverlay();
}

void ClassroomPage::syncBadge() {
    badge_->setLesson(controller_->subject.value(), controller_->remaining.value());
    layoutOverlay();
}

bool ClassroomPage::event(QEvent* event) {
    // A control's size changed (a new status text, a longer name).
    if (event->type() == QEvent::LayoutRequest)
        layoutOverlay();
    // The bound key talks wherever the focus is in the classroom: a key the focused control
    // left alone (the user chip, a board tool) comes up to the page.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && voicePanel_ &&
        voicePanel_->isVisible() &&
        voicePanel_->button()->input().handleKeyEvent(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return Page::event(event);
}

void ClassroomPage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    layoutOverlay();
}

void ClassroomPage::layoutOverlay() {
    if (!boardView_)
        return;
    const QRect area = rect();
    const int m = style::kEdgeMargin;
    boardView_->setGeometry(area);

    // Top left: the user area, the badge below it.
    int top = m;
    for (QWidget* user : {static_cast<QWidget*>(signIn_), static_cast<QWidget*>(chip_)}) {
        if (!user->isHidden()) {
            user->setGeometry(QRect(QPoint(m, top), user->sizeHint()));
            top += user->height() + style::kAreaGap;
        }
    }
    badge_->setGeometry(QRect(QPoint(m, top), badge_->sizeHint()));

    // Top centre: the status.
    const QSize pill = pill_->sizeHint();
    pill_->setGeometry(QRect(QPoint((area.width() - pill.width()) / 2, m), pill));

    // Left and right edges, centred vertically: the scroll control and the tool bar.
    scrollBar_->setGeometry(m, (area.height() - board::BoardScrollBar::kHeight) / 2,
                            board::BoardScrollBar::kWidth, board::BoardScrollBar::kHeight);
    const QSize bar = toolbar_->sizeHint();
    toolbar_->setGeometry(
        QRect(QPoint(area.width() - m - bar.width(), (area.height() - bar.height()) / 2), bar));

    // Bottom left: the voice panel above the note.
    const QSize note = note_->sizeHint();
    note_->setGeometry(QRect(QPoint(m, area.height() - m - note.height()), note));
    const QSize panel = voicePanel_->sizeHint();
    voicePanel_->setGeometry(QRect(QPoint(m, note_->y() - style::kAreaGap - panel.height()), panel));
}

void ClassroomPage::activate() {
    // Back on top (after the login screen or the settings): the control that opened them keeps
    // the focus it got back (the user chip, for a keyboard user); otherwise push-to-talk takes
    // it. The bound key works either way.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && focus->isVisible())
        return;
    if (voicePanel_ && voicePanel_->isVisible())
        voicePanel_->button()->setFocus(Qt::OtherFocusReason);
}

void ClassroomPage::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    // Deleted with the page, which the router deletes outside the controller's own signals and
    // before the services go.
    if (controller_)
        controller_->dispose();
}

QCoro::Task<> ClassroomPage::startUp() {
    const QPointer<ClassroomPage> self(this);
    const QPointer<ClassroomController> controller(controller_.get());
    co_await controller->initialize();
    if (!self || !controller || controller->isDisposed() || disposed_)
        co_return;
    started_ = true;
    afterNextFrame([this] {
        if (disposed_ || !services_.checkForUpdate)
            return;
        tasks_.start(services_.checkForUpdate(), QStringLiteral("check for an update"));
    });
}

void ClassroomPage::afterNextFrame(std::function<void()> then) {
    new NextFrame(boardView_ ? static_cast<QWidget*>(boardView_) : this, this, std::move(then));
}

void ClassroomPage::takeLogoutReason() {
    if (disposed_ || !controllerServices_)
        return;
    const std::optional<account::LogoutReason> reason = controllerServices_->auth.takeLogoutReason();
    if (reason == account::LogoutReason::kickedByOtherClient) {
        tasks_.start(showActionAlert({.title = QStringLiteral("认证失败"),
                                      .content = QStringLiteral("登录过期，请重新登录")}),
                     QStringLiteral("show the sign-in takeover"));
    }
}

void ClassroomPage::onAction(const UIAction& action) {
    if (disposed_)
        return;
    appLogger().debug(QStringLiteral("Classroom asks for ") + action.toString());
    if (action.type == UIActionType::reload) {
        // Not inside the controller's own signal: the replacement disposes it.
        QMetaObject::invokeMethod(
            this, [this] { reload(); }, Qt::QueuedConnection);
        return;
    }
    std::optional<ActionAlert> alert = alertFor(action);
    if (!alert)
        return;
    if (alertsShown_.contains(action.type)) {
        appLogger().debug(QStringLiteral("Already shown: ") + toString(action.type));
        return;
    }
    alertsShown_.append(action.type);
    tasks_.start(showActionAlert(std::move(*alert), action.type),
                 QStringLiteral("show ") + toString(action.type));
}

QCoro::Task<> ClassroomPage::showActionAlert(ActionAlert alert, std::optional<UIActionType> type) {
    const QPointer<ClassroomPage> self(this);
    const AlertEffect onConfirm = alert.onConfirm;
    const AlertEffect onCancel = alert.onCancel;
    // The dialog counts as gone once pressed: the check its press starts may answer with one of
    // the same kind before this one has faded out. Once only, so a newer one stays counted.
    const auto gone = [self, type, shown = std::make_shared<bool>(true)] {
        if (self && type && std::exchange(*shown, false))
            self->alertsShown_.removeOne(*type);
    };
    // Options built apart from the co_await: temporaries inside it may be destroyed twice (GCC 12).
    ui::AlertOptions options{
        .title = alert.title,
        .content = alert.content,
        .cancelText = alert.cancelText,
        .confirmText = alert.confirmText,
        .onConfirm =
            [self, gone, onConfirm] {
                gone();
                if (self)
                    self->runEffect(onConfirm);
            },
        .onCancel =
            [self, gone, onCancel] {
                gone();
                if (self)
                    self->runEffect(onCancel);
            },
    };
    QCoro::Task<bool> answer = ui::showAlert(this, std::move(options));
    co_await std::move(answer);
    gone();
}

void ClassroomPage::runEffect(AlertEffect effect) {
    if (disposed_ || !controller_)
        return;
    switch (effect) {
        case AlertEffect::none:
            return;
        case AlertEffect::startSession:
            tasks_.start(controller_->startSession(), QStringLiteral("start the session"));
            return;
        case AlertEffect::signOut:
            tasks_.start(controller_->signOut(account::LogoutReason::userInitiated),
                         QStringLiteral("sign out"));
            return;
        case AlertEffect::openAppSettings:
            tasks_.start(controllerServices_->permissions.openAppSettings(),
                         QStringLiteral("open the system settings"));
            return;
    }
}

void ClassroomPage::reload() {
    if (disposed_)
        return;
    if (shell::Router* router = this->router()) {
        // The classroom itself is replaced, whatever stands above it (the settings panel, the
        // sign-in page): those close first, and nothing they hand back reaches this page.
        reloading_ = true;
        router->replace(this, QStringLiteral("/classroom?r=") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(
                                      QDateTime::currentDateTime().toString(Qt::ISODateWithMs))));
    }
}

QCoro::Task<> ClassroomPage::signIn() {
    const QPointer<ClassroomPage> self(this);
    shell::Router* router = this->router();
    if (!router)
        co_return;
    const std::optional<bool> signedIn = co_await router->push<bool>(QStringLiteral("login"));
    if (!self || self->disposed_ || self->reloading_ || !self->controller_ || signedIn != true)
        co_return;
    co_await self->controller_->onAuthenticated(false);
}

QCoro::Task<> ClassroomPage::openSettings() {
    const QPointer<ClassroomPage> self(this);
    shell::Router* router = this->router();
    if (!router)
        co_return;
    co_await router->push(QStringLiteral("settings"));
    if (!self || self->disposed_ || self->reloading_ || !self->controller_)
        co_return;
    co_await self->controller_->afterSettings();
}

}  // namespace orvela::classroom
