/*
 * Builds the About page from top to bottom: the application icon, a version label that starts with
 * the loading text, two list sections of link rows, and a closing stretch. Each link row hands its
 * click to the injected openLink service. The version is filled in later by a coroutine started on
 * the page's task set, and that coroutine checks that the page still exists before it touches the
 * label.
 */
#include "app/settings/about_page.h"

#include "app/settings/settings_style.h"
#include "app/ui/list_row.h"
#include "app/ui/list_section.h"
#include "app/ui/plain_button.h"
#include "app/ui/ui_paint.h"
#include "assets/asset_paths.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orvela::settings {

AboutPage::AboutPage(Services services, shell::SettingsPanel& panel, QWidget* parent)
    : SettingsInnerPage(QStringLiteral("settingsAbout"), QStringLiteral("关于Orvela"), panel, parent),
      services_(std::move(services)) {
    body()->addSpacing(style::kAboutIconTop - style::kBodyTop);
    icon_ = new QLabel(this);
    icon_->setAccessibleName(QStringLiteral("Orvela"));
    const QSize side(style::kAppIconSide, style::kAppIconSide);
    // The icon is rendered at the widget's device pixel ratio so it stays sharp on high-density
    // screens, and setScaledContents then fits it to the fixed side.
    icon_->setPixmap(
        assets::icon(QString::fromLatin1(assets::kSplashIcon)).pixmap(side, devicePixelRatioF()));
    icon_->setFixedSize(side);
    icon_->setScaledContents(true);
    body()->addWidget(icon_, 0, Qt::AlignHCenter);
    body()->addSpacing(style::kVersionGap);

    // The label starts with kVersionLoadingText. loadVersion later replaces both the text and the
    // accessible name, so assistive tools stop announcing the loading text.
    version_ = new QLabel(kVersionLoadingText, this);
    version_->setAccessibleName(version_->text());
    version_->setTextFormat(Qt::PlainText);
    version_->setFont(ui::uiFont(style::kVersionPx));
    QPalette colors = version_->palette();
    colors.setColor(QPalette::WindowText, style::kVersionColor);
    version_->setPalette(colors);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);  // support asks for it
    body()->addWidget(version_, 0, Qt::AlignHCenter);
    body()->addSpacing(style::kSectionGap);

    // Each row gets a title, a subtitle only when it is non-empty, a chevron and the address as
    // its tooltip. The address is captured by value for the click, and an empty openLink makes the
    // click do nothing. Rows are appended to rows_ in creation order, which the tab order and
    // rows() rely on.
    const auto linkRow = [this](ui::ListSection* section, const QString& title, const QString& subtitle,
                                QUrl address) {
        ui::ListRow* row = section->addRow(title);
        if (!subtitle.isEmpty())
            row->setSubtitle(subtitle);
        row->setChevron(true);
        row->setToolTip(address.toString());
        connect(row, &QAbstractButton::clicked, this, [this, address] {
            if (services_.openLink)
                services_.openLink(this, address);
        });
        rows_ << row;
    };
    auto* filing = new ui::ListSection({}, this);
    // The filing rows take their numbers from Services as subtitles. An empty number leaves a row
    // showing only its title.
    linkRow(filing, QStringLiteral("App 备案编号"), services_.icpFilingNumber, services_.icpFilingPortalUrl);
    linkRow(filing, QStringLiteral("ICP 许可证号"), services_.icpLicenceNumber,
            services_.telecomServicePortalUrl);
    body()->addWidget(filing);
    body()->addSpacing(style::kSectionGap);
    auto* legal = new ui::ListSection({}, this);
    // The legal rows pass an empty subtitle, so they show only their titles.
    linkRow(legal, QStringLiteral("用户协议"), {}, services_.termsOfServiceUrl);
    linkRow(legal, QStringLiteral("隐私政策"), {}, services_.privacyPolicyUrl);
    body()->addWidget(legal);
    body()->addStretch(1);

    // Back button first, then the four rows in creation order. rows_.first() needs a non-empty
    // list, and the four linkRow calls above always provide one.
    setTabOrder(backButton(), rows_.first());
    for (qsizetype i = 1; i < rows_.size(); ++i) setTabOrder(rows_[i - 1], rows_[i]);

    tasks_.start(loadVersion(), QStringLiteral("read the application version"));
}

// With no reader the label keeps the loading text. The reader is copied into the coroutine frame
// before suspending, so the call does not depend on services_ while the page may be destroyed. The
// QPointer tells whether the page survived the wait.
QCoro::Task<> AboutPage::loadVersion() {
    if (!services_.readVersion)
        co_return;
    QPointer<AboutPage> self(this);
    const AppVersionReader read = services_.readVersion;
    const AppVersion version = co_await read();
    if (!self)
        co_return;
    version_->setText(version.text());
    version_->setAccessibleName(version_->text());
}

}  // namespace orvela::settings
