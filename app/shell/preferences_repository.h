#pragma once
// The change-notifying holder of the users' preferences. It keeps no copy: every load
// reads the store. `changed` follows every save, also a failed one, so that listeners
// reload what is really stored.
// Thread contract: UI thread only.

#include "app/shell/local_store.h"
#include "app/shell/preferences.h"

#include <QCoroTask>
#include <QObject>

namespace orvela::shell {

class PreferencesRepository : public QObject {
    Q_OBJECT
public:
    explicit PreferencesRepository(LocalStore& store, QObject* parent = nullptr);

    // The stored record, or the defaults when none is stored.
    QCoro::Task<Result<Preferences>> load(std::int64_t userId);
    // Writes through the store, notifies, and returns the store's result.
    QCoro::Task<Result<void>> save(Preferences preferences, std::int64_t userId);

Q_SIGNALS:
    void changed();

private:
    LocalStore& store_;
};

}  // namespace orvela::shell
