#pragma once
// The About page ("关于Orvela", inner route "settingsAbout"): the application icon and version,
// the filing numbers that open the regulator's portals, and the legal documents. Every address
// opens in the desktop's browser through the link opener, which tells the user when it cannot.
//
//   auto* about = new AboutPage({openLink, readAppVersion, filing...}, panel, parent);
//
// Thread contract: UI thread only. The panel owns the page.

#include "app/settings/app_version.h"
#include "app/settings/settings_inner_page.h"

#include <QUrl>

#include <functional>

class QLabel;

namespace orvela::ui {
class ListRow;
}

namespace orvela::settings {

class AboutPage final : public SettingsInnerPage {
    Q_OBJECT
public:
    struct Services {
        // Opens an address in the desktop's default handler ("无法打开链接" when it cannot).
        std::function<void(QWidget* context, QUrl address)> openLink;
        AppVersionReader readVersion;
        QString icpFilingNumber;
        QString icpLicenceNumber;
        QUrl icpFilingPortalUrl;
        QUrl telecomServicePortalUrl;
        QUrl termsOfServiceUrl;
        QUrl privacyPolicyUrl;
    };

    AboutPage(Services services, shell::SettingsPanel& panel, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* versionLabel() const { return version_; }
    [[nodiscard]] QLabel* iconLabel() const { return icon_; }
    // "App 备案编号", "ICP 许可证号", "用户协议", "隐私政策".
    [[nodiscard]] QList<ui::ListRow*> rows() const { return rows_; }

private:
    QCoro::Task<> loadVersion();

    Services services_;
    QLabel* icon_ = nullptr;
    QLabel* version_ = nullptr;
    QList<ui::ListRow*> rows_;
};

}  // namespace orvela::settings
