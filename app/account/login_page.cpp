/*
 * Builds the sign-in page once in the constructor and keeps it in step with a LoginViewModel.
 * Field edits and the consent box push their values into the model. The model's changed signal
 * drives rebuild, which sets visibility, texts and enabled states; a change of the saved users
 * rebuilds the account buttons first. Button actions run as coroutines in the page's task scope.
 * The page is the model's host for alerts, the consent dialog, focus and closing.
 */
#include "app/account/login_page.h"

#include "app/account/login_style.h"
#include "app/account/saved_account_button.h"
#include "app/shell/router.h"
#include "app/ui/alert.h"
#include "app/ui/alert_overlay.h"
#include "app/ui/check_box.h"
#include "app/ui/filled_button.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/plain_button.h"
#include "app/ui/text_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvela::account {

namespace {

// Makes a label in the shared font family at the small text size, coloured through the WindowText
// palette role.
QLabel* smallLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font(QString::fromLatin1(ui::style::kFontFamily));
    font.setPixelSize(login_style::kSmallTextSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

ui::PlainButton* smallLink(const QString& text, QWidget* parent) {
    auto* link = new ui::PlainButton(text, parent);
    link->setPixelSize(login_style::kSmallTextSize);
    link->setColor(login_style::kLink);
    return link;
}

// The links are blue; only their words are underlined, since the full-width brackets carry
// half an em of blank on their outer side and an underline there runs under nothing. Word
// joiners (U+2060) keep each link on one line.
const QString kConsentText = QStringLiteral(
    "为了更好的保障您的个人权益，<br>在您使用我们的产品前，请务必审慎阅读"
    "<a href=\"terms\" style=\"color:#007AFF; text-decoration:none\">"
    "《\u2060<u>用\u2060户\u2060协\u2060议</u>\u2060》</a>和"
    "<a href=\"privacy\" style=\"color:#007AFF; text-decoration:none\">"
    "《\u2060<u>隐\u2060私\u2060政\u2060策</u>\u2060》</a>"
    "内的所有条款。<br>尤其是关于个人信息收集、使用、共享和保护的条款。");

}  // namespace

// The model takes this page as its host, so it is created before any widget is connected to it.
// rebuild waits until the end, when every widget it touches exists.
LoginPage::LoginPage(Services services, QWidget* parent) : Page(parent), services_(std::move(services)) {
    setAccessibleName(QStringLiteral("登录"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::style::kRowBackground);
    setPalette(palette);
    model_ = std::make_unique<LoginViewModel>(services_.auth, services_.huawei, *this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::NavigationBar(QStringLiteral("登录"), this);
    connect(bar->setLeading(QStringLiteral("取消")), &QAbstractButton::clicked, this, [this] {
        if (router())
            router()->pop(this);
    });
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // not a Tab stop of its own: the controls inside are
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto* body = new QWidget(scroll);
    body->installEventFilter(this);  // a click outside the controls takes the focus away
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(login_style::kBodySidePadding, login_style::kBodyVerticalPadding,
                               login_style::kBodySidePadding, login_style::kBodyVerticalPadding);
    column->setSpacing(0);
    // Together with the stretch after the consent row, this centres the whole column vertically in
    // the scroll area.
    column->addStretch(1);

    // Saved accounts.
    savedBlock_ = new QWidget(body);
    savedBlock_->setFixedWidth(login_style::kContentWidth);
    auto* savedColumn = new QVBoxLayout(savedBlock_);
    savedColumn->setContentsMargins(0, 0, 0, login_style::kBlockGap);
    savedColumn->setSpacing(login_style::kAccountSpacing);
    auto* caption = smallLabel(QStringLiteral("点击头像登录"), login_style::kCaption, savedBlock_);
    caption->setAlignment(Qt::AlignHCenter);
    savedColumn->addWidget(caption);
    savedRows_ = new QVBoxLayout();
    savedRows_->setSpacing(login_style::kAccountSpacing);
    savedColumn->addLayout(savedRows_);
    column->addWidget(savedBlock_, 0, Qt::AlignHCenter);

    usePhone_ = new ui::PlainButton(QStringLiteral("使用手机号登录"), body);
    usePhone_->setAccessibleName(usePhone_->text());
    connect(usePhone_, &QAbstractButton::clicked, this, [this] {
        model_->revealPhoneForm();
        phone_->setFocus();
    });
    column->addWidget(usePhone_, 0, Qt::AlignHCenter);

    // The form.
    form_ = new QWidget(body);
    form_->setFixedWidth(login_style::kContentWidth);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(login_style::kFieldGap);
    modeToggle_ = smallLink(QString(), form_);
    connect(modeToggle_, &QAbstractButton::clicked, this, [this] { model_->toggleMode(); });
    formColumn->addWidget(modeToggle_, 0, Qt::AlignRight);

    phone_ = new ui::TextField(QStringLiteral("手机号"), form_);
    phone_->setInput(ui::TextField::Input::digits);
    phone_->setMaxLength(11);
    phone_->setSurface(ui::TextField::Surface::onWhite);  // grey fields on the white page
    phone_->setAccessibleName(QStringLiteral("手机号"));
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Each edit goes straight to the model. rebuild writes a field back only when it differs, so
    // the two never loop.
    connect(phone_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setPhone(text); });
    formColumn->addWidget(phone_);

    code_ = new ui::TextField(QStringLiteral("验证码"), form_);
    code_->setInput(ui::TextField::Input::digits);
    code_->setMaxLength(6);
    code_->setSurface(ui::TextField::Surface::onWhite);  // grey fields on the white page
    code_->setAccessibleName(QStringLiteral("验证码"));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setClearable(false);  // its end holds the code button
    connect(code_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setCode(text); });
    // The code button is a child of the code field and sits inside it. The stretch pushes it to
    // the field's right end, with the field padding on its right.
    codeButton_ = new ui::PlainButton(QString(), code_);
    codeButton_->setPixelSize(ui::style::kSubtitleSize);
    codeButton_->setTabularFigures(true);  // the countdown
    // The request runs in the page's task scope; the button's countdown text and enabled state
    // reach it through rebuild.
    connect(codeButton_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(model_->requestCode(), QStringLiteral("request a code")); });
    auto* codeInside = new QHBoxLayout(code_);
    codeInside->setContentsMargins(0, 0, ui::style::kTextFieldPadding, 0);
    codeInside->addStretch(1);
    codeInside->addWidget(codeButton_);
    formColumn->addWidget(code_);

    password_ = new ui::TextField(QStringLiteral("密码"), form_);
    password_->setObscured(true);
    password_->setMaxLength(32);
    password_->setSurface(ui::TextField::Surface::onWhite);  // grey fields on the white page
    password_->setAccessibleName(QStringLiteral("密码"));
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(password_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setPassword(text); });
    formColumn->addWidget(password_);

    // The layout already puts kFieldGap between the password and the button, so adding the
    // difference makes the gap exactly kFormGap.
    formColumn->addSpacing(login_style::kFormGap - login_style::kFieldGap);
    loginButton_ = new ui::FilledButton(QStringLiteral("登录"), ui::FilledButton::Tint::blue, form_);
    connect(loginButton_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(model_->submit(), QStringLiteral("sign in")); });
    formColumn->addWidget(loginButton_);
    column->addWidget(form_, 0, Qt::AlignHCenter);

    // Return anywhere in the form signs in.
    for (ui::TextField* field : {phone_, code_, password_})
        connect(field, &QLineEdit::returnPressed, this,
                [this] { tasks_.start(model_->submit(), QStringLiteral("sign in")); });

    // The consent row.
    column->addSpacing(login_style::kFormGap);
    consentRow_ = new QWidget(body);
    // With the filter, a click on the row's empty parts toggles the consent, as eventFilter shows.
    consentRow_->installEventFilter(this);
    auto* row = new QHBoxLayout(consentRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    consentBox_ = new ui::CheckBox(login_style::kConsentBoxSide, consentRow_);
    consentBox_->setAccessibleName(QStringLiteral("我已阅读并同意《用户协议》和《隐私政策》"));
    // toggled, not clicked: a screen reader's toggle action changes the box without a click.
    connect(consentBox_, &QAbstractButton::toggled, this,
            [this](bool checked) { model_->setConsentGiven(checked); });
    row->addWidget(consentBox_);
    row->addSpacing(login_style::kConsentBoxGap);
    auto* agree = smallLabel(QStringLiteral("我已阅读并同意"), ui::style::kLabel, consentRow_);
    // Filtered so that a click on these words also toggles the box; the links are buttons and keep
    // their own clicks.
    agree->installEventFilter(this);
    row->addWidget(agree);
    auto* terms = smallLink(QStringLiteral(" 《用户协议》 "), consentRow_);
    terms->setAccessibleName(QStringLiteral("《用户协议》"));
    connect(terms, &QAbstractButton::clicked, this,
            [this] { services_.openLink(this, services_.termsOfServiceUrl); });
    row->addWidget(terms);
    auto* andLabel = smallLabel(QStringLiteral("和"), ui::style::kLabel, consentRow_);
    andLabel->installEventFilter(this);
    row->addWidget(andLabel);
    auto* privacy = smallLink(QStringLiteral(" 《隐私政策》 "), consentRow_);
    privacy->setAccessibleName(QStringLiteral("《隐私政策》"));
    connect(privacy, &QAbstractButton::clicked, this,
            [this] { services_.openLink(this, services_.privacyPolicyUrl); });
    row->addWidget(privacy);
    column->addWidget(consentRow_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Sets the Tab order of these six controls. Whichever of code and password is hidden gets
    // skipped, since Qt gives hidden widgets no focus.
    setTabOrder(phone_, code_);
    setTabOrder(code_, codeButton_);
    setTabOrder(codeButton_, password_);
    setTabOrder(password_, loginButton_);
    setTabOrder(loginButton_, consentBox_);

    // A change of savedUsers rebuilds the buttons, and buildSavedAccounts ends with rebuild, so
    // both paths leave the page consistent.
    connect(model_.get(), &LoginViewModel::changed, this, &LoginPage::rebuild);
    connect(&model_->savedUsers, &core::ValueNotifier::changed, this, &LoginPage::buildSavedAccounts);
    rebuild();
    tasks_.start(model_->loadSavedUsers(), QStringLiteral("load saved users"));
}

LoginPage::~LoginPage() {
    // The page disposes itself on destruction too, in case its owner did not.
    dispose();
}

void LoginPage::activate() {
    // Each activation focuses the phone field when the form is showing, unless that field already
    // has the focus.
    if (model_->formShown() && !phone_->hasFocus())
        phone_->setFocus(Qt::OtherFocusReason);
}

void LoginPage::dispose() {
    // disposed_ turns a second call into a no-op, so the model is detached at most once.
    if (disposed_)
        return;
    disposed_ = true;
    model_->detach();
}

void LoginPage::buildSavedAccounts() {
    // The old buttons are deleted and every row layout is removed before the list is laid out
    // again.
    qDeleteAll(accountButtons_);
    accountButtons_.clear();
    while (QLayoutItem* row = savedRows_->takeAt(0)) delete row;
    const QList<AuthUser>& users = model_->savedUsers.value();
    // n buttons of width w with gaps s fit a width W when n·w + (n−1)·s ≤ W, that is n ≤ (W +
    // s)/(w + s). For example, a 300-wide column, 60-wide buttons and gaps of 12 give 312/72 = 4
    // per row.
    const int perRow = (login_style::kContentWidth + login_style::kAccountSpacing) /
                       (login_style::kAccountButtonWidth + login_style::kAccountSpacing);
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < users.size(); ++i) {
        if (i % perRow == 0) {
            // Each row, the last one too, is centred with the accounts 12 apart.
            row = new QHBoxLayout();
            row->setSpacing(login_style::kAccountSpacing);
            row->addStretch(1);
            savedRows_->addLayout(row);
        }
        auto* button = new SavedAccountButton(users[i], services_.avatarGet, savedBlock_);
        // Each lambda captures its own copy of the user, so it stays valid after a later rebuild
        // replaces the list.
        const AuthUser user = users[i];
        connect(button, &QAbstractButton::clicked, this,
                [this, user] { tasks_.start(model_->quickSignIn(user), QStringLiteral("quick sign in")); });
        connect(button, &SavedAccountButton::longPressed, this, [this, user] {
            tasks_.start(model_->removeAccount(user), QStringLiteral("remove a saved user"));
        });
        row->addWidget(button);
        // The trailing stretch matches the leading one and centres the row. It is added when the
        // row is full or holds the last user; six users at four per row close their rows at
        // indices 3 and 5.
        if (i % perRow == perRow - 1 || i == users.size() - 1)
            row->addStretch(1);
        // The buttons are kept so the next build can delete them and rebuild can disable them.
        accountButtons_ << button;
    }
    rebuild();
}

void LoginPage::rebuild() {
    const LoginViewModel& m = *model_;
    // The saved block shows only when there are saved users. The phone link shows only then and
    // while the form is not revealed. The form and the consent row follow formShown.
    const bool hasSaved = !m.savedUsers.value().isEmpty();
    savedBlock_->setVisible(hasSaved);
    usePhone_->setVisible(hasSaved && !m.showPhoneForm());
    form_->setVisible(m.formShown());
    consentRow_->setVisible(m.formShown());
    // Account buttons stay disabled while the model is busy.
    for (QAbstractButton* button : accountButtons_) button->setEnabled(!m.busy());

    // The toggle names the other mode: in code mode it offers the password, and the other way
    // round.
    modeToggle_->setText(m.codeMode() ? QStringLiteral("使用密码登录") : QStringLiteral("使用验证码登录"));
    modeToggle_->setAccessibleName(modeToggle_->text());
    code_->setVisible(m.codeMode());
    password_->setVisible(!m.codeMode());
    // Only the model's own changes (a cleared secret) reach the fields; typing already matches.
    if (phone_->text() != m.phone())
        phone_->setText(m.phone());
    if (code_->text() != m.code())
        code_->setText(m.code());
    if (password_->text() != m.password())
        password_->setText(m.password());

    // The code button's text, accessible name and enabled state all come from the model, which
    // drives the countdown.
    codeButton_->setText(m.codeButtonText());
    codeButton_->setAccessibleName(m.codeButtonText());
    codeButton_->setEnabled(m.codeButtonEnabled());
    loginButton_->setText(m.loginButtonText());
    loginButton_->setAccessibleName(m.loginButtonText());
    loginButton_->setEnabled(m.loginButtonEnabled());
    // A toggle made through eventFilter changes only the model; this brings the box in line with
    // it.
    consentBox_->setChecked(m.consentGiven());
}

// Maps the model's alert to dialog options, giving a destructive alert the destructive confirm
// style, and returns whether the user confirmed.
QCoro::Task<bool> LoginPage::showAlert(const LoginAlert& alert) {
    ui::AlertOptions options{
        .title = alert.title,
        .content = alert.content,
        .cancelText = alert.cancelText,
        .confirmStyle = alert.destructive ? ui::AlertStyle::destructive : ui::AlertStyle::normal,
    };
    const bool confirmed = co_await ui::showAlert(this, std::move(options));
    co_return confirmed;
}

QCoro::Task<std::optional<bool>> LoginPage::askConsent() {
    // The link handler holds this pointer, so a link clicked after the page is gone does nothing.
    QPointer<LoginPage> self(this);
    ui::AlertOptions options{
        .title = QStringLiteral("用户协议与隐私政策"),
        .content = kConsentText,
        .cancelText = QStringLiteral("不同意"),
        .confirmText = QStringLiteral("同意"),
        .onLinkActivated =
            [self](const QString& link) {
                if (self)
                    self->tasks_.start(self->showLegalAbove(link), QStringLiteral("show a legal page"));
            },
        .contentSize = login_style::kConsentTextSize,
        .showDuration = login_style::kConsentShowDuration,
    };
    const bool agreed = co_await ui::showAlert(this, std::move(options));
    co_return std::optional<bool>(agreed);
}

QCoro::Task<> LoginPage::showLegalAbove(QString route) {
    QPointer<LoginPage> self(this);
    // The last AlertOverlay child of the window is taken as the open consent dialog; it stays
    // hidden while the legal page is up.
    const QList<ui::AlertOverlay*> overlays = window()->findChildren<ui::AlertOverlay*>();
    QPointer<ui::AlertOverlay> dialog = overlays.isEmpty() ? nullptr : overlays.last();
    if (dialog)
        dialog->hide();
    if (router()) {
        auto pushing = router()->push(std::move(route));
        // Execution resumes only after the pushed route's task completes, and only then does the
        // dialog return.
        co_await std::move(pushing);
    }
    // If the dialog was destroyed meanwhile, the QPointer skips this. Otherwise the dialog is
    // shown, raised above the page and given the keyboard focus.
    if (dialog) {
        dialog->show();
        dialog->raise();
        dialog->setFocus();
    }
}

void LoginPage::closeSignedIn() {
    if (router())
        router()->pop(this, QVariant(true));
}

void LoginPage::clearFocus() {
    // Only focus inside this page is cleared, never that of a widget elsewhere in the window.
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

bool LoginPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // A left release on the consent row, or on one of its non-button child widgets (the
            // two labels), flips the consent and is consumed. Buttons are excluded, so the box and
            // the links handle their own clicks.
            if (watched == consentRow_ || (watched->parent() == consentRow_ && watched->isWidgetType() &&
                                           !qobject_cast<QAbstractButton*>(watched))) {
                model_->setConsentGiven(!model_->consentGiven());
                return true;
            }
            // Any other left release on a filtered widget, such as the body's background, drops
            // the focus and is still passed on.
            clearFocus();  // a click on the page's background
        }
    }
    return Page::eventFilter(watched, event);
}

void LoginPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && router()) {
        router()->pop(this);
        return;
    }
    Page::keyPressEvent(event);
}

}  // namespace orvela::account
