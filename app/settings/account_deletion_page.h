#pragma once
// The account deletion page ("删除账户", inner route "settingsAccountDeletion"): what deleting
// means, and the red "删除我的账户" that asks once more and then deletes. A finished deletion
// closes the panel and signs out; a failed one says "删除失败" and keeps the user signed in.
// No control of the panel leads here: the page is reached by its route name only.
//
//   auto* page = new AccountDeletionPage({accounts, auth}, panel, parent);
//
// Thread contract: UI thread only. The panel owns the page; the model goes with it.

#include "app/settings/settings_inner_page.h"
#include "app/settings/settings_view_model.h"

#include <memory>

class QLabel;

namespace orvela::ui {
class ActivityIndicator;
class FilledButton;
}  // namespace orvela::ui

namespace orvela::settings {

class AccountDeletionPage final : public SettingsInnerPage {
    Q_OBJECT
public:
    struct Services {
        account::AccountRepository& accounts;
        account::AuthRepository& auth;
    };

    AccountDeletionPage(Services services, shell::SettingsPanel& panel, QWidget* parent = nullptr);
    ~AccountDeletionPage() override;

    [[nodiscard]] AccountDeletionViewModel& model() const { return *model_; }
    [[nodiscard]] ui::FilledButton* deleteButton() const { return delete_; }
    [[nodiscard]] ui::ActivityIndicator* indicator() const { return indicator_; }
    [[nodiscard]] QList<QLabel*> lines() const { return lines_; }

private:
    void rebuild();

    std::unique_ptr<AccountDeletionViewModel> model_;
    ui::FilledButton* delete_ = nullptr;
    ui::ActivityIndicator* indicator_ = nullptr;
    QList<QLabel*> lines_;
};

}  // namespace orvela::settings
