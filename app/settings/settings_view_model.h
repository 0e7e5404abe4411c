#pragma once
// The settings panel's pages without their widgets: the user header, the push-to-talk
// preferences, the update check, signing out and deleting the account. The pages show what
// these models hold and hand them the user's presses; the models answer through a
// SettingsPageHost (alerts, closing the panel), so every rule here is testable without a view.
//
//   SettingsViewModel model(auth, preferences, updates, host);   // loads the preferences at once
//   co_await model.updatePreferences({.pttKeyboardKeyId = 65});
//   co_await model.checkUpdate.run();
//
// Thread contract: UI thread only. A model lives as long as its page; the flows that close the
// panel (signing out, a finished deletion) touch nothing of the model after closing it.

#include "app/account/account_repository.h"
#include "app/account/auth_repository.h"
#include "app/bridges/update_bridge.h"
#include "app/core/async_command.h"
#include "app/core/task_scope.h"
#include "app/core/value_holder.h"
#include "app/shell/preferences.h"
#include "app/shell/preferences_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvela::settings {

// An alert the pages show with the shared alert routine.
struct SettingsAlert {
    QString title;
    std::optional<QString> content = {};
    std::optional<QString> cancelText = {};
    QString confirmText = QStringLiteral("确定");
    bool destructive = false;

    bool operator==(const SettingsAlert&) const = default;
};

// Shows an alert and answers true when it was confirmed. (Callers pass a named alert: GCC 12
// destroys a temporary argument of a co_await expression twice.)
using AlertPresenter = std::function<QCoro::Task<bool>(const SettingsAlert& alert)>;

// What the pages do for their models.
class SettingsPageHost {
public:
    virtual ~SettingsPageHost() = default;
    // An alert over the page.
    virtual QCoro::Task<bool> showAlert(const SettingsAlert& alert) = 0;
    // Closes the whole panel (its pages and models go with it) and returns how to show alerts
    // over what stays on screen.
    virtual AlertPresenter closePanel() = 0;
};

// Any of the fields; absent ones keep their value.
struct PreferencesChange {
    std::optional<bool> physicalPttEnabled = {};
    std::optional<std::int64_t> pttKeyboardKeyId = {};
    std::optional<bool> boardPressureEnabled = {};
    // A device id, or empty to follow the system.
    std::optional<QString> microphoneDeviceId = {};
    std::optional<QString> speakerDeviceId = {};
};

inline constexpr std::int64_t kDefaultPttKeyId = 32;  // the space bar

class SettingsViewModel final : public QObject {
    Q_OBJECT
public:
    SettingsViewModel(account::AuthRepository& auth, shell::PreferencesRepository& preferencesRepository,
                      bridges::UpdateBridge& updates, SettingsPageHost& host, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // The current user's record; none until loaded, or when it could not be loaded.
    core::ValueHolder<std::optional<shell::Preferences>> preferences;
    core::AsyncCommand<void> checkUpdate;

    // Reads the current user's preferences (the constructor starts it).
    QCoro::Task<> load();
    [[nodiscard]] bool loaded() const { return loaded_; }
    // Without loaded preferences nothing happens; otherwise the changed copy is shown at once,
    // then saved.
    QCoro::Task<> updatePreferences(PreferencesChange change);
    QCoro::Task<> resetPttKey() { return updatePreferences({.pttKeyboardKeyId = kDefaultPttKeyId}); }

    // The header.
    [[nodiscard]] std::optional<QString> avatarUrl() const;  // none when absent or empty
    [[nodiscard]] QString displayName() const;               // "无姓名" when missing
    [[nodiscard]] QString displayPhone() const;              // "未绑定手机号" when missing

    // The trailing mark of the update row: the last finished check failed.
    [[nodiscard]] bool updateFailed() const;

    // Closes the panel, then asks over the classroom and signs out when confirmed.
    QCoro::Task<> signOut();

Q_SIGNALS:
    // Preferences or the update check changed: the page refreshes.
    void changed();

private:
    account::AuthRepository& auth_;
    shell::PreferencesRepository& preferencesRepository_;
    bridges::UpdateBridge& updates_;
    SettingsPageHost& host_;
    bool loaded_ = false;
    core::TaskScope tasks_;
};

class AccountDeletionViewModel final : public QObject {
    Q_OBJECT
public:
    AccountDeletionViewModel(account::AccountRepository& accounts, account::AuthRepository& auth,
                             SettingsPageHost& host, QObject* parent = nullptr);

    core::AsyncCommand<void> deletion;

    // The red button is shown until a deletion runs; once one has a result, nothing is.
    [[nodiscard]] bool buttonShown() const;

    // Asks for confirmation and deletes; on success closes the panel and signs out, else
    // reports "删除失败" and keeps the user signed in.
    QCoro::Task<> requestDeletion();

Q_SIGNALS:
    void changed();

private:
    account::AuthRepository& auth_;
    SettingsPageHost& host_;
};

}  // namespace orvela::settings
