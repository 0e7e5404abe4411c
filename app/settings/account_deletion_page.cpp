/*
 * Lays out the deletion warning: a warning icon, a bold centred heading, and three bulleted lines,
 * the last one bold in the danger colour. Below a stretch come an activity indicator and the red
 * delete button. The page owns an AccountDeletionViewModel. The button starts the model's
 * requestDeletion on the page's task set, and each changed signal from the model calls rebuild,
 * which only sets the visibility of the indicator and the button from the model's state.
 */
#include "app/settings/account_deletion_page.h"

#include "app/settings/settings_style.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/filled_button.h"
#include "app/ui/plain_button.h"
#include "app/ui/ui_paint.h"
#include "assets/asset_paths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvela::settings {

namespace {

// The text is plain so the strings are never read as rich text. Word wrap lets long sentences use
// the page width, and the accessible name is the text itself.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAccessibleName(text);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

}  // namespace

AccountDeletionPage::AccountDeletionPage(Services services, shell::SettingsPanel& panel, QWidget* parent)
    : SettingsInnerPage(QStringLiteral("settingsAccountDeletion"), QStringLiteral("删除账户"), panel,
                        parent) {
    // The model is created before any widget and is given the page itself. It is held by
    // unique_ptr, so it is destroyed together with the page.
    model_ = std::make_unique<AccountDeletionViewModel>(services.accounts, services.auth, *this);

    // The bottom margin also uses kDeletionSide, so the button keeps the same distance from the
    // bottom edge as from the sides.
    body()->setContentsMargins(style::kDeletionSide, style::kDangerTop, style::kDeletionSide,
                               style::kDeletionSide);
    auto* icon = new QLabel(this);
    icon->setAccessibleName(QStringLiteral("警告"));
    const QSize side(style::kDangerIconSide, style::kDangerIconSide);
    icon->setPixmap(assets::icon(QString::fromLatin1(assets::kDangerIcon)).pixmap(side, devicePixelRatioF()));
    icon->setFixedSize(side);
    icon->setScaledContents(true);
    body()->addWidget(icon, 0, Qt::AlignHCenter);
    body()->addSpacing(style::kHeadingGap);
    auto* heading = wrappedLabel(QStringLiteral("风险操作提示"), ui::uiFont(style::kHeadingPx, QFont::Bold),
                                 ui::style::kLabel, this);
    heading->setAlignment(Qt::AlignHCenter);
    body()->addWidget(heading);
    body()->addSpacing(style::kHeadingGap);

    const QFont lineFont = ui::uiFont(style::kBulletPx);
    // lines_ holds only the three text labels. Their bullets are made separately in the loop
    // below, so lines() returns text without marks.
    lines_ << wrappedLabel(QStringLiteral("我们会在30天内处理您的删除请求。"), lineFont, style::kBulletColor,
                           this)
           << wrappedLabel(QStringLiteral("在此期间，您可以重新登录以取消删除操作。"), lineFont,
                           style::kBulletColor, this)
           << wrappedLabel(QStringLiteral("删除账户后，您的个人数据将被永久删除，且无法恢复。"),
                           ui::uiFont(style::kBulletPx, QFont::Bold), style::kDangerColor, this);
    for (QLabel* line : lines_) {
        // The mark in a column of its own: a wrapped line starts under the text, not under
        // the mark (a hanging indent).
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        // The bullet copies the line's font and colour, so the bold danger-coloured line gets a
        // matching bullet.
        auto* mark = wrappedLabel(QStringLiteral("•"), line->font(),
                                  line->palette().color(QPalette::WindowText), this);
        // The bullet has an empty accessible name, so assistive tools read only the sentence.
        mark->setAccessibleName(QString());
        // The width is the advance of "• " (bullet and space). With the row spacing at 0, this
        // width alone makes the gap between the mark and the text.
        mark->setFixedWidth(QFontMetrics(line->font()).horizontalAdvance(QStringLiteral("• ")));
        mark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(mark, 0, Qt::AlignTop);
        // Stretch 1 gives the sentence all the width the fixed-width mark leaves free.
        row->addWidget(line, 1);
        body()->addLayout(row);
        body()->addSpacing(style::kBulletGap);
    }
    body()->addStretch(1);

    indicator_ = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium, this);
    body()->addWidget(indicator_, 0, Qt::AlignHCenter);
    delete_ = new ui::FilledButton(QStringLiteral("删除我的账户"), ui::FilledButton::Tint::red, this);
    delete_->setAccessibleName(delete_->text());
    // The click only starts the model's requestDeletion coroutine on the page's task set; the
    // handler itself does not wait for it.
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { tasks_.start(model_->requestDeletion(), QStringLiteral("delete the account")); });
    body()->addWidget(delete_);

    // Only the delete button follows the back button in the tab chain; the text labels are left
    // out.
    setTabOrder(backButton(), delete_);
    connect(model_.get(), &AccountDeletionViewModel::changed, this, &AccountDeletionPage::rebuild);
    // Runs once here so the initial visibility matches the model before any changed signal
    // arrives.
    rebuild();
}

AccountDeletionPage::~AccountDeletionPage() = default;

// The indicator follows whether the deletion command is running, and the button follows the
// model's buttonShown.
void AccountDeletionPage::rebuild() {
    indicator_->setVisible(model_->deletion.running());
    delete_->setVisible(model_->buttonShown());
}

}  // namespace orvela::settings
