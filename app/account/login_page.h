#pragma once
// The "/login" page: saved accounts, the phone form with its code or password, and the consent
// row. It shows what its LoginViewModel holds and is the model's host for alerts, the consent
// dialog and closing with true after a sign-in.
// Thread contract: UI thread only. The page is owned by the router; its model goes with it.

#include "app/account/login_view_model.h"
#include "app/core/task_scope.h"
#include "app/shell/page.h"
#include "app/shell/router.h"
#include "app/ui/avatar.h"

#include <QAbstractButton>
#include <QUrl>

#include <functional>
#include <memory>

class QVBoxLayout;
class QLabel;
class QWidget;

namespace orvela::ui {
class CheckBox;
class FilledButton;
class PlainButton;
class TextField;
}  // namespace orvela::ui

namespace orvela::account {

class LoginPage final : public shell::Page, public LoginPageHost {
    Q_OBJECT
public:
    struct Services {
        AuthRepository& auth;
        LoginViewModel::HuaweiAuthorizer huawei;
        ui::NetworkGet avatarGet;
        // Opens an address in the desktop's browser, saying so in the window when it cannot.
        std::function<void(QWidget* context, QUrl address)> openLink;
        QUrl termsOfServiceUrl;
        QUrl privacyPolicyUrl;
    };

    LoginPage(Services services, QWidget* parent = nullptr);
    ~LoginPage() override;

    [[nodiscard]] LoginViewModel& model() { return *model_; }

    void activate() override;
    void dispose() override;

    // LoginPageHost
    QCoro::Task<bool> showAlert(const LoginAlert& alert) override;
    QCoro::Task<std::optional<bool>> askConsent() override;
    void closeSignedIn() override;
    void clearFocus() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildSavedAccounts();
    void rebuild();
    // Pushes a legal page above the open consent dialog, which hides until it is back.
    QCoro::Task<> showLegalAbove(QString route);

    Services services_;
    std::unique_ptr<LoginViewModel> model_;
    core::TaskScope tasks_;

    QWidget* savedBlock_ = nullptr;
    QVBoxLayout* savedRows_ = nullptr;  // one centred row of accounts per line
    QList<QAbstractButton*> accountButtons_;
    ui::PlainButton* usePhone_ = nullptr;
    QWidget* form_ = nullptr;
    ui::PlainButton* modeToggle_ = nullptr;
    ui::TextField* phone_ = nullptr;
    ui::TextField* code_ = nullptr;
    ui::PlainButton* codeButton_ = nullptr;
    ui::TextField* password_ = nullptr;
    ui::FilledButton* loginButton_ = nullptr;
    QWidget* consentRow_ = nullptr;
    ui::CheckBox* consentBox_ = nullptr;
    bool disposed_ = false;
};

}  // namespace orvela::account
