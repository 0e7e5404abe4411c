/*
 * Holds the settings state the pages show and runs the actions they trigger. SettingsViewModel
 * loads the signed-in user's preferences at construction and applies each change locally before
 * saving it. It forwards the changes of its preferences notifier and of the checkUpdate command as
 * a single changed signal. It signs out through a presenter the host returns when it closes the
 * panel. AccountDeletionViewModel runs the deletion command behind a confirmation alert and signs
 * out when it succeeds; both models reach the UI only through SettingsPageHost.
 */
#include "app/settings/settings_view_model.h"

#include "app/shell/logger.h"

#include <QPointer>

namespace orvela::settings {

namespace {

// Signs out after the panel has gone: `auth` and `showAlert` are all that is left to touch.
QCoro::Task<> confirmAndSignOut(account::AuthRepository& auth, AlertPresenter showAlert) {
    const SettingsAlert alert{.title = QStringLiteral("确认退出登录？"),
                              .cancelText = QStringLiteral("取消"),
                              .confirmText = QStringLiteral("退出登录"),
                              .destructive = true};
    // Cancelling stops here. A presenter whose window is gone also resolves to false.
    if (!co_await showAlert(alert))
        co_return;
    // A failed logout is only logged, because no page is left to report it on.
    const Result<void> result = co_await auth.logout(account::LogoutReason::userInitiated);
    if (!result)
        appLogger().warning(QStringLiteral("Failed to sign out"), result.error());
}

}  // namespace

SettingsViewModel::SettingsViewModel(account::AuthRepository& auth,
                                     shell::PreferencesRepository& preferencesRepository,
                                     bridges::UpdateBridge& updates, SettingsPageHost& host, QObject* parent)
    : QObject(parent),
      checkUpdate([this]() -> QCoro::Task<Result<void>> {
          // The reference is bound before the first suspension, so the coroutine does not reach
          // back through the lambda's captures once it resumes.
          bridges::UpdateBridge& updates = updates_;
          const Result<bool> found = co_await updates.checkForUpdate(bridges::UpdateCheck::interactive);
          co_return found ? Result<void>::ok() : Result<void>::error(found.error());
      }),
      auth_(auth),
      preferencesRepository_(preferencesRepository),
      updates_(updates),
      host_(host) {
    connect(&preferences, &core::ValueNotifier::changed, this, &SettingsViewModel::changed);
    connect(&checkUpdate, &core::AsyncCommandNotifier::changed, this, &SettingsViewModel::changed);
    // Loading starts at construction. With no user, it emits changed without awaiting.
    tasks_.start(load(), QStringLiteral("load the preferences"));
}

SettingsViewModel::~SettingsViewModel() {
    preferences.dispose();
}

QCoro::Task<> SettingsViewModel::load() {
    const std::optional<account::AuthUser>& user = auth_.currentUser();
    if (!user) {
        preferences.setValue(std::nullopt);
        loaded_ = true;
        Q_EMIT changed();
        co_return;
    }
    // The model goes with the panel, so after the load it checks that it still exists before
    // writing its state.
    QPointer<SettingsViewModel> self(this);
    const Result<shell::Preferences> stored = co_await preferencesRepository_.load(user->id);
    if (!self)
        co_return;
    // A failed load leaves the preferences empty, just like having no user, and the page then
    // disables the controls that need them.
    preferences.setValue(stored ? std::optional(stored.value()) : std::nullopt);
    loaded_ = true;
    Q_EMIT changed();
}

QCoro::Task<> SettingsViewModel::updatePreferences(PreferencesChange change) {
    const std::optional<shell::Preferences>& current = preferences.value();
    const std::optional<account::AuthUser>& user = auth_.currentUser();
    // With no preferences or no user, the change is dropped.
    if (!current || !user)
        co_return;
    const shell::Preferences updated =
        current->copyWith(change.physicalPttEnabled, change.pttKeyboardKeyId, change.boardPressureEnabled,
                          change.microphoneDeviceId, change.speakerDeviceId);
    // The new value is set before the save, so the page updates at once; a failed save is only
    // logged.
    preferences.setValue(updated);
    shell::PreferencesRepository& repository = preferencesRepository_;
    const Result<void> saved = co_await repository.save(updated, user->id);
    if (!saved)
        appLogger().warning(QStringLiteral("Failed to save the preferences"), saved.error());
}

std::optional<QString> SettingsViewModel::avatarUrl() const {
    const std::optional<account::AuthUser>& user = auth_.currentUser();
    // A missing URL and an empty URL both give nullopt.
    if (!user || !user->avatarUrl || user->avatarUrl->isEmpty())
        return std::nullopt;
    return user->avatarUrl;
}

QString SettingsViewModel::displayName() const {
    const std::optional<account::AuthUser>& user = auth_.currentUser();
    return account::shownName(user ? user->name : QString());
}

QString SettingsViewModel::displayPhone() const {
    const std::optional<account::AuthUser>& user = auth_.currentUser();
    // If the phone is missing or empty, the fallback text is shown.
    return user && user->phone && !user->phone->isEmpty() ? *user->phone : QStringLiteral("未绑定手机号");
}

bool SettingsViewModel::updateFailed() const {
    return !checkUpdate.running() && checkUpdate.result() && checkUpdate.result()->isError();
}

QCoro::Task<> SettingsViewModel::signOut() {
    account::AuthRepository& auth = auth_;  // the model goes with the panel
    // Closing the panel takes the page and this model with it, so the sign-out continues only
    // through the local auth reference and the returned presenter.
    AlertPresenter showAlert = host_.closePanel();
    co_await confirmAndSignOut(auth, std::move(showAlert));
}

AccountDeletionViewModel::AccountDeletionViewModel(account::AccountRepository& accounts,
                                                   account::AuthRepository& auth, SettingsPageHost& host,
                                                   QObject* parent)
    : QObject(parent),
      deletion([&accounts]() { return accounts.deleteAccount(); }),
      auth_(auth),
      host_(host) {
    connect(&deletion, &core::AsyncCommandNotifier::changed, this, &AccountDeletionViewModel::changed);
}

bool AccountDeletionViewModel::buttonShown() const {
    // Once the deletion has a result, failed or not, the page shows nothing more: the failure
    // alert asks to try again later, which the page opened again allows.
    return !deletion.running() && !deletion.result();
}

QCoro::Task<> AccountDeletionViewModel::requestDeletion() {
    // A second request while the deletion is running is ignored.
    if (deletion.running())
        co_return;
    QPointer<AccountDeletionViewModel> self(this);
    const SettingsAlert confirm{
        .title = QStringLiteral("确认删除账户？"),
        .content = QStringLiteral("删除账户是不可逆的操作，您的个人数据将被永久删除且无法恢复。"),
        .cancelText = QStringLiteral("取消"),
        .confirmText = QStringLiteral("确认删除"),
        .destructive = true};
    // If the user cancels, or the model is destroyed while the alert is open, nothing is deleted.
    if (!co_await host_.showAlert(confirm) || !self)
        co_return;
    co_await deletion.run();
    if (!self)
        co_return;
    // On success the panel is closed, its presenter is discarded and the user is logged out, again
    // through a local reference only.
    if (deletion.result() && deletion.result()->isOk()) {
        account::AuthRepository& auth = auth_;  // the model goes with the panel
        (void)host_.closePanel();
        const Result<void> result = co_await auth.logout(account::LogoutReason::userInitiated);
        if (!result)
            appLogger().warning(QStringLiteral("Failed to sign out"), result.error());
        co_return;
    }
    // If the deletion failed, its error is logged and a failure alert is shown over the page,
    // which is still open.
    if (deletion.result())
        appLogger().warning(QStringLiteral("Failed to delete the account"), deletion.result()->error());
    const SettingsAlert failed{.title = QStringLiteral("删除失败"),
                               .content = QStringLiteral("账户删除失败，请稍后重试。")};
    co_await host_.showAlert(failed);
}

}  // namespace orvela::settings
