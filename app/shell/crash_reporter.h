#pragma once
// The crash-reporting client as the rest of the program uses it: who the current user is, and
// caught failures worth a report (the audio devices failing, a lesson message that does not
// parse). The crash-reporting subsystem provides the real client; until it is installed,
// reports carry no user and go nowhere.

#include "app/shell/failure.h"

#include <QString>

namespace orvela::shell {

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // `id` is the user id in decimal.
    virtual void setUser(const QString& id, const QString& name) = 0;
    virtual void clearUser() = 0;
    // A caught failure, reported as an exception event.
    virtual void report(const Error& error) = 0;
};

class NoCrashReporter final : public CrashReporter {
public:
    void setUser(const QString&, const QString&) override {}
    void clearUser() override {}
    void report(const Error&) override {}
};

}  // namespace orvela::shell
