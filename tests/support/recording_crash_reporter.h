#pragma once
// A crash reporter that keeps what it is given, for tests that check what reached it: the user
// it is told about, the failures reported and the feedback events.

#include "app/shell/crash_reporter.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace orvela::testing {

class RecordingCrashReporter final : public shell::CrashReporter {
public:
    struct Feedback {
        QString message, name, contextName;
        QVariantMap context;
    };

    void setUser(const QString& id, const QString& name) override { user = id + QLatin1Char('/') + name; }
    void clearUser() override { user.clear(); }
    void report(const Error& error) override { reports << error; }
    void captureFeedback(const QString& message, const QString& name, const QString& contextName,
                         const QVariantMap& context) override {
        feedback.push_back({message, name, contextName, context});
    }

    // "id/name" while a user is set, empty otherwise.
    QString user;
    QList<Error> reports;
    std::vector<Feedback> feedback;
};

}  // namespace orvela::testing
