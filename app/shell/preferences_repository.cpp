/*
 * Adapts loadPreferences and savePreferences for UI code: a user with nothing stored gets the
 * defaults, and every save is followed by `changed`.
 */
#include "app/shell/preferences_repository.h"

#include <QPointer>

namespace orvela::shell {

PreferencesRepository::PreferencesRepository(LocalStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

QCoro::Task<Result<Preferences>> PreferencesRepository::load(std::int64_t userId) {
    const Result<std::optional<Preferences>> stored = co_await loadPreferences(store_, userId);
    if (!stored)
        co_return Result<Preferences>::error(stored.error());
    // An empty record becomes a copy of the shared defaults.
    co_return Result<Preferences>::ok(stored.value().value_or(Preferences::defaults()));
}

QCoro::Task<Result<void>> PreferencesRepository::save(Preferences preferences, std::int64_t userId) {
    // The guard matters because the repository may be destroyed while the save is suspended, and
    // emitting through a dangling this must not happen.
    QPointer<PreferencesRepository> self(this);
    Result<void> result = co_await savePreferences(store_, userId, preferences);
    if (self)
        Q_EMIT self->changed();
    co_return result;
}

}  // namespace orvela::shell
