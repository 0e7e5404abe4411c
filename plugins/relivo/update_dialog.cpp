/*
 * The dialog-based UpdateUi. The offer and up-to-date notices are modal message boxes run with
 * exec(), so each coroutine finishes only once its box has closed. Progress uses one
 * QProgressDialog, created on the first showProgress and destroyed by hideProgress. Every window
 * takes the top-level window of the registrar's native view as its parent.
 */
#include "plugins/relivo/update_dialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace orvela::relivo {

QCoro::Task<bool> DialogUpdateUi::offerUpdate(AppcastItem update, QString runningVersion) {
    QMessageBox box(parentWindow());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("软件更新"));
    // The notes come from the network: shown as plain text, never as markup.
    const QString notes = QTextDocumentFragment::fromHtml(update.releaseNotesHtml).toPlainText().trimmed();
    // The two-argument arg() fills both placeholders in one pass, so a "%1" inside the feed's
    // version text is not substituted again.
    QString text = QStringLiteral("发现新版本 %1（当前版本 %2）").arg(update.version, runningVersion);
    if (!notes.isEmpty())
        text += QStringLiteral("\n\n更新内容：\n") + notes;
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(QStringLiteral("是否现在下载更新？"));
    QPushButton* accept = box.addButton(QStringLiteral("更新"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    // exec() runs a nested event loop, so the caller's check stays suspended until the user
    // answers.
    box.exec();
    // Only the "更新" button counts as accepting; "稍后" or closing the box in any other way returns
    // false.
    co_return box.clickedButton() == accept;
}

QCoro::Task<> DialogUpdateUi::showUpToDate(QString runningVersion) {
    QMessageBox box(parentWindow());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("软件更新"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("当前已是最新版本（%1）").arg(runningVersion));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
    co_return;
}

namespace {
// The value is in binary megabytes with one decimal, so 5,242,880 bytes gives "5.0 MB".
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
}
}  // namespace

void DialogUpdateUi::showProgress(const UpdateProgress& progress) {
    // QPointer becomes null once hideProgress deletes the dialog, so the next download gets a
    // fresh window.
    if (!progress_) {
        progress_ = new QProgressDialog(parentWindow());
        progress_->setWindowTitle(QStringLiteral("软件更新"));
        progress_->setAccessibleName(QStringLiteral("更新进度"));
        // The download cannot be stopped half-way: no cancel button; closing only hides it.
        progress_->setCancelButton(nullptr);
        // Without these two settings, reaching the maximum would reset or close the window before
        // the verifying stage is shown.
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
        // The dialog appears at once instead of after QProgressDialog's usual delay.
        progress_->setMinimumDuration(0);
        progress_->setMinimumWidth(320);
        if (auto* bar = progress_->findChild<QProgressBar*>())
            bar->setAccessibleName(QStringLiteral("更新进度"));
        progress_->show();
    }
    if (progress.stage == UpdateProgress::Stage::verifying) {
        progress_->setLabelText(QStringLiteral("正在校验更新…"));
        progress_->setRange(0, 0);  // no measure: a busy bar
        return;
    }
    progress_->setLabelText(
        QStringLiteral("正在下载更新… %1 / %2").arg(megabytes(progress.received), megabytes(progress.total)));
    // This restores a measured range after an earlier busy bar.
    progress_->setRange(0, 1000);
    // The value is in tenths of a percent: 3,000,000 of 12,000,000 bytes gives 250. An unknown
    // total (0) shows an empty bar, and the clamp holds the value to 1000 when more than the
    // announced total arrives.
    progress_->setValue(
        progress.total > 0 ? int(std::clamp<qint64>(progress.received * 1000 / progress.total, 0, 1000)) : 0);
}

void DialogUpdateUi::hideProgress() {
    // Deleting a null pointer does nothing, so a call with no window shown is harmless.
    delete progress_.data();
}

void DialogUpdateUi::revealDownload(const QString& filePath) {
    // This opens the folder that holds the file, not the file itself, so nothing downloaded is run
    // here.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

QWidget* DialogUpdateUi::parentWindow() const {
    // The native view is taken to be a QWidget. Without a view, the dialogs get no parent window.
    auto* view = static_cast<QWidget*>(registrar_->nativeView());
    return view ? view->window() : nullptr;
}

}  // namespace orvela::relivo
