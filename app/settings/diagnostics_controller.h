#pragma once
// The diagnostics page without its widgets: gathers a plain-text report about the signed-in
// user, the stored preferences and the stored whiteboards, lets the user copy it, and uploads
// the whiteboard snapshots, naming the uploaded objects in a feedback event to the crash-report
// service. The page shows `report` and follows `lines`; every rule is testable without a view.
//
//   DiagnosticsController controller({.auth = auth, .preferences = preferences, .boards = boards,
//                                     .diagnostics = diagnostics, .crashReporter = crash});
//   connect(&controller, &DiagnosticsController::lines, view, &View::append);
//   controller.start();                                  // collection, once per opening
//   co_await controller.requestUpload(showAlert);        // "警告", then the upload
//
// Thread contract: UI thread only. One controller per opening of the page; destroying it while a
// command runs is safe (the command's remaining steps touch nothing and write nothing).

#include "app/account/auth_repository.h"
#include "app/board/board_store.h"
#include "app/bridges/audio_session.h"
#include "app/core/async_command.h"
#include "app/core/task_scope.h"
#include "app/settings/diagnostics_repository.h"
#include "app/settings/settings_view_model.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/preferences_repository.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace orvela::settings {

struct DiagnosticsServices {
    account::AuthRepository& auth;
    shell::PreferencesRepository& preferences;
    board::BoardStore& boards;
    DiagnosticsRepository& diagnostics;
    shell::CrashReporter& crashReporter;
    // Puts text on the system clipboard; empty means the application's clipboard.
    std::function<void(const QString& text)> setClipboardText = {};
    // The time of the report's first line; empty means the system clock.
    std::function<std::chrono::system_clock::time_point()> clock = {};
    // The sound devices; without it the report has no device section.
    bridges::AudioSession* audio = nullptr;
};

// The boards the report covers, in this order: a label and the subject code of its file
// (none: the board that belongs to no subject).
struct DiagnosticsBoard {
    QString label;
    board::SubjectCode subject;
};
[[nodiscard]] const QList<DiagnosticsBoard>& diagnosticsBoards();

inline const QString kDiagnosticsSensitiveNotice =
    QStringLiteral("诊断信息包含敏感数据，请勿公开或随意泄露给他人");

class DiagnosticsController final : public QObject {
    Q_OBJECT
public:
    // Label and snapshot text, in the order they were collected.
    using Snapshots = QList<std::pair<QString, QString>>;

    explicit DiagnosticsController(DiagnosticsServices services, QObject* parent = nullptr);
    ~DiagnosticsController() override;

    // Everything written so far.
    [[nodiscard]] const QString& report() const { return report_; }
    [[nodiscard]] const Snapshots& collectedSnapshots() const { return snapshots_; }

    core::AsyncCommand<void> collect;
    core::AsyncCommand<void> upload;
    core::AsyncCommand<void> copy;

    // Starts the collection; later calls do nothing (it runs once per opening).
    void start();
    // The upload button: once the collection has finished, and while no upload runs.
    [[nodiscard]] bool canUpload() const;
    // Warns that the report holds sensitive data and uploads when the user confirms.
    QCoro::Task<> requestUpload(AlertPresenter showAlert);
    // Copies the report and then, while the controller is still there, says so.
    QCoro::Task<> copyReport(AlertPresenter showAlert);

Q_SIGNALS:
    // Every piece of text written to the report, as it is written.
    void lines(const QString& piece);
    // A command started or finished.
    void changed();

private:
    void write(const QString& piece);
    QCoro::Task<Result<void>> runCollect();
    QCoro::Task<> writeDevices(shell::Preferences choice);
    QCoro::Task<Result<void>> runUpload();
    QCoro::Task<Result<void>> runCopy();

    DiagnosticsServices services_;
    QString report_;
    Snapshots snapshots_;
    bool started_ = false;
    core::TaskScope tasks_;
};

}  // namespace orvela::settings
