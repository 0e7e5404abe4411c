#include "plugins/relivo/update_dialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWidget>

namespace orvela::relivo {

bool DialogUpdateUi::offerUpdate(const AppcastItem& update, const QString& runningVersion) {
    QMessageBox box(parentWindow());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("软件更新"));
    // The notes come from the network: shown as plain text, never as markup.
    const QString notes = QTextDocumentFragment::fromHtml(update.releaseNotesHtml).toPlainText().trimmed();
    QString text = QStringLiteral("发现新版本 %1（当前版本 %2）").arg(update.version, runningVersion);
    if (!notes.isEmpty())
        text += QStringLiteral("\n\n更新内容：\n") + notes;
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(QStringLiteral("是否现在下载更新？"));
    QPushButton* accept = box.addButton(QStringLiteral("更新"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    box.exec();
    return box.clickedButton() == accept;
}

void DialogUpdateUi::showUpToDate(const QString& runningVersion) {
    QMessageBox box(parentWindow());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("软件更新"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("当前已是最新版本（%1）").arg(runningVersion));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

void DialogUpdateUi::revealDownload(const QString& filePath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

QWidget* DialogUpdateUi::parentWindow() const {
    auto* view = static_cast<QWidget*>(registrar_->nativeView());
    return view ? view->window() : nullptr;
}

}  // namespace orvela::relivo
