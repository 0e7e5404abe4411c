/*
 * Builds a diagnostics report piece by piece and runs three async commands over it. collect writes
 * the time, the signed-in user, the stored preferences, one size line per whiteboard snapshot and
 * the audio devices, and keeps each snapshot's text. upload sends those kept snapshots and files
 * feedback with their keys, and copy puts the report text on the clipboard. Every piece passes
 * through write, which appends it to report_ and emits lines, so the accumulated text and the
 * emitted lines match. start runs collection once, and an upload is allowed only after collection
 * has a result and while no upload is running.
 */
#include "app/settings/diagnostics_controller.h"

#include "app/settings/diagnostics_report.h"
#include "app/shell/logger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace orvela::settings {

namespace {

QString orNull(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An error that tests false prints as "null"; otherwise its toString() is used.
QString errorText(const Error& error) {
    return error ? error->toString() : QStringLiteral("null");
}

// Only clientID and the revealed token go through maskCredential. Every other field is written as
// it is, with an absent optional shown as "null".
QString userBlock(const account::AuthUser& user) {
    return QStringLiteral("\n用户认证信息: \nID: ") + QString::number(user.id) + QStringLiteral("\nname: ") +
           user.name + QStringLiteral("\navatarURL: ") + orNull(user.avatarUrl) +
           QStringLiteral("\nphone: ") + orNull(user.phone) + QStringLiteral("\nbound: ") +
           boolText(user.isBound) + QStringLiteral("\ntrialOver: ") + boolText(user.isTrialOver) +
           QStringLiteral("\nlessonCount: ") + QString::number(user.lessonCount) +
           QStringLiteral("\nrankTitle: ") + orNull(user.rankTitle) + QStringLiteral("\nclientID: ") +
           maskCredential(user.clientId) + QStringLiteral("\ntoken: ") + maskCredential(user.token.reveal()) +
           QStringLiteral("\n");
}

}  // namespace

// Three boards use their label as the subject. "trial" passes no subject (nullopt) to
// readSnapshotText. The list is built once, on first use.
const QList<DiagnosticsBoard>& diagnosticsBoards() {
    static const QList<DiagnosticsBoard> boards{
        {QStringLiteral("math"), QStringLiteral("math")},
        {QStringLiteral("english"), QStringLiteral("english")},
        {QStringLiteral("chinese"), QStringLiteral("chinese")},
        {QStringLiteral("trial"), std::nullopt},
    };
    return boards;
}

// The command lambdas capture only this and are called only when a command runs. By then
// services_, which is initialised after them, has been filled.
DiagnosticsController::DiagnosticsController(DiagnosticsServices services, QObject* parent)
    : QObject(parent),
      collect([this] { return runCollect(); }),
      upload([this] { return runUpload(); }),
      copy([this] { return runCopy(); }),
      services_(std::move(services)) {
    // Empty clipboard and clock services get defaults here, so runCopy and runCollect can call
    // them without checks.
    if (!services_.setClipboardText) {
        services_.setClipboardText = [](const QString& text) {
            QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        };
    }
    if (!services_.clock)
        services_.clock = [] {
            return std::chrono::system_clock::now();
        };
    // Each command's changed is forwarded to the controller's own changed, so a view listens to
    // one signal.
    for (core::AsyncCommandNotifier* command : {static_cast<core::AsyncCommandNotifier*>(&collect),
                                                static_cast<core::AsyncCommandNotifier*>(&upload),
                                                static_cast<core::AsyncCommandNotifier*>(&copy)}) {
        connect(command, &core::AsyncCommandNotifier::changed, this, &DiagnosticsController::changed);
    }
}

DiagnosticsController::~DiagnosticsController() = default;

void DiagnosticsController::start() {
    // exchange makes every later call a no-op, so collection never restarts.
    if (std::exchange(started_, true))
        return;
    tasks_.start(collect.run(), QStringLiteral("collect the diagnostics"));
}

bool DiagnosticsController::canUpload() const {
    return collect.result().has_value() && !upload.running();
}

void DiagnosticsController::write(const QString& piece) {
    report_ += piece;
    Q_EMIT lines(piece);
}

QCoro::Task<Result<void>> DiagnosticsController::runCollect() {
    const QPointer<DiagnosticsController> self(this);
    write(reportTime(services_.clock()) + QStringLiteral("\n开始收集信息...\n"));

    // A copy: signing out while this runs must not change what the report describes.
    const std::optional<account::AuthUser> user = services_.auth.currentUser();
    if (!user) {
        write(QStringLiteral("\n无用户认证信息\n"));
        co_return Result<void>::ok();
    }
    write(userBlock(*user));

    write(QStringLiteral("\n偏好设置: \n"));
    shell::PreferencesRepository& preferences = services_.preferences;
    const Result<shell::Preferences> stored = co_await preferences.load(user->id);
    if (!self)
        co_return Result<void>::ok();
    // A failed preferences load is written into the report and does not fail collection.
    if (stored)
        write(preferencesMapText(stored.value()) + QStringLiteral("\n"));
    else
        write(QStringLiteral("获取失败: ") + errorText(stored.error()) + QStringLiteral("\n"));

    write(QStringLiteral("\n白板快照数据: \n"));
    // Boards are read one after another in fixed order. The label is written before the await, so
    // the size or failure text completes the same line.
    for (const DiagnosticsBoard& board : diagnosticsBoards()) {
        write(board.label + QStringLiteral(": "));
        board::BoardStore& boards = services_.boards;
        const Result<std::optional<QString>> text = co_await boards.readSnapshotText(board.subject, user->id);
        if (!self)
            co_return Result<void>::ok();
        if (!text) {
            // The store has logged the failure with its path.
            write(QStringLiteral("failed: ") + errorText(text.error()) + QStringLiteral("\n"));
            continue;
        }
        const std::optional<QString>& snapshot = text.value();
        // Only snapshots that exist are kept for upload. A missing one still gets a size line,
        // computed from 0.
        if (snapshot)
            snapshots_.append({board.label, *snapshot});
        write(snapshotSize(snapshot ? snapshot->size() : 0) + QStringLiteral(" KB\n"));
    }
    // Named: GCC 12 destroys a temporary argument of a co_await expression twice.
    const shell::Preferences choice = stored ? stored.value() : shell::Preferences{};
    // Devices come last. When preferences failed, a default Preferences is passed, so the device
    // section is still written.
    co_await writeDevices(choice);
    co_return Result<void>::ok();
}

QCoro::Task<> DiagnosticsController::writeDevices(shell::Preferences choice) {
    // Without an audio session the whole device section, including its heading, is skipped.
    if (!services_.audio)
        co_return;
    const QPointer<DiagnosticsController> self(this);
    write(QStringLiteral("\n音频设备: \n"));
    bridges::AudioSession& audio = *services_.audio;
    const Result<bridges::AudioDeviceList> listed = co_await audio.listDevices();
    if (!self)
        co_return;
    // A failed listing still writes the device text with no list, followed by its error line.
    const std::optional<bridges::AudioDeviceList> devices =
        listed ? std::optional(listed.value()) : std::nullopt;
    write(audioDevicesText(devices, choice.microphoneDeviceId, choice.speakerDeviceId));
    if (!listed)
        write(QStringLiteral("获取失败: ") + errorText(listed.error()) + QStringLiteral("\n"));
}

QCoro::Task<Result<void>> DiagnosticsController::runUpload() {
    const QPointer<DiagnosticsController> self(this);
    write(QStringLiteral("\n开始上传诊断信息...\n"));

    QVariantMap uploaded;
    // Iterates a copy, so snapshots_ can change during the awaits without disturbing the loop.
    const Snapshots entries = snapshots_;
    for (const auto& [label, text] : entries) {
        DiagnosticsRepository& diagnostics = services_.diagnostics;
        const Result<QString> key = co_await diagnostics.uploadSnapshot(text);
        if (!self)
            co_return Result<void>::ok();
        // A failed snapshot is logged and reported, and the loop goes on. uploaded maps each label
        // to its key and holds only the successes.
        if (key) {
            uploaded.insert(label, key.value());
            write(QStringLiteral("Snapshot ") + label + QStringLiteral(" 上传成功: ") + key.value() +
                  QStringLiteral("\n"));
        } else {
            appLogger().error(QStringLiteral("Failed to upload the ") + label + QStringLiteral(" snapshot"),
                              key.error());
            write(QStringLiteral("Snapshot ") + label + QStringLiteral(" 上传失败: ") +
                  errorText(key.error()) + QStringLiteral("\n"));
        }
    }

    // The user is read again at upload time, so a sign-out since collection gives "未知用户".
    const std::optional<account::AuthUser>& user = services_.auth.currentUser();
    const QString name =
        user ? user->name + QStringLiteral(" - ") + QString::number(user->id) : QStringLiteral("未知用户");
    // Feedback is filed even when every upload failed or there were no snapshots.
    services_.crashReporter.captureFeedback(QStringLiteral("诊断信息"), name, QStringLiteral("snapshots"),
                                            uploaded);
    write(QStringLiteral("诊断信息上传完成\n"));
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> DiagnosticsController::runCopy() {
    services_.setClipboardText(report_);
    co_return Result<void>::ok();
}

// Returns silently when canUpload is false. A declined destructive warning, or a controller
// destroyed during the alert, also ends it without uploading.
QCoro::Task<> DiagnosticsController::requestUpload(AlertPresenter showAlert) {
    if (!canUpload())
        co_return;
    const QPointer<DiagnosticsController> self(this);
    const SettingsAlert warning{.title = QStringLiteral("警告"),
                                .content = kDiagnosticsSensitiveNotice,
                                .cancelText = QStringLiteral("取消"),
                                .confirmText = QStringLiteral("确认上传"),
                                .destructive = true};
    const bool confirmed = co_await showAlert(warning);
    if (!confirmed || !self)
        co_return;
    // Awaited, so requestUpload finishes only after the upload command does.
    co_await upload.run();
}

QCoro::Task<> DiagnosticsController::copyReport(AlertPresenter showAlert) {
    const QPointer<DiagnosticsController> self(this);
    // The report is copied before the alert, and the alert's answer is ignored.
    co_await copy.run();
    if (!self)
        co_return;
    const SettingsAlert copied{.title = QStringLiteral("诊断信息已复制"),
                               .content = kDiagnosticsSensitiveNotice};
    co_await showAlert(copied);
}

}  // namespace orvela::settings
