#pragma once
// The crash-reporting client as the rest of the program uses it: who the current user is.
// The crash-reporting subsystem provides the real client; until it is installed, reports
// carry no user.

#include <QString>

namespace orvela::shell {

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // `id` is the user id in decimal.
    virtual void setUser(const QString& id, const QString& name) = 0;
    virtual void clearUser() = 0;
};

class NoCrashReporter final : public CrashReporter {
public:
    void setUser(const QString&, const QString&) override {}
    void clearUser() override {}
};

}  // namespace orvela::shell
