#pragma once
// The crash-reporting client as the rest of the program uses it: who the current user is, and
// caught failures worth a report (the audio devices failing, a lesson message that does not
// parse). The crash-reporting subsystem provides the real client; until it is installed,
// reports carry no user and go nowhere.

#include "app/shell/failure.h"

#include <QString>
#include <QVariantMap>

namespace orvela::shell {

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // `id` is the user id in decimal.
    virtual void setUser(const QString& id, const QString& name) = 0;
    virtual void clearUser() = 0;
    // A caught failure, reported as an exception event.
    virtual void report(const Error& error) = 0;
    // A user-feedback event: `message` with the reporter's `name`, and one named context (a map of
    // plain values). Sent in the background; delivery is not confirmed.
    virtual void captureFeedback(const QString& message, const QString& name, const QString& contextName,
                                 const QVariantMap& context) {
        Q_UNUSED(message);
        Q_UNUSED(name);
        Q_UNUSED(contextName);
        Q_UNUSED(context);
    }
    // A trail entry attached to later events, such as a route change.
    virtual void addBreadcrumb(const QString& category, const QString& message) {
        Q_UNUSED(category);
        Q_UNUSED(message);
    }
};

class NoCrashReporter final : public CrashReporter {
public:
    void setUser(const QString&, const QString&) override {}
    void clearUser() override {}
    void report(const Error&) override {}
};

}  // namespace orvela::shell
