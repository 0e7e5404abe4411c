/*
 * Builds the diagnostics page around a DiagnosticsController it owns and turns the controller's
 * signals into changes to the widgets. Each `lines` piece is appended to a read-only report view
 * with break opportunities added, and the view then scrolls to its end; each `changed` refreshes
 * the copy button, its spinner and the upload button. The copy and upload buttons start the
 * controller's coroutines in the page's own TaskScope, with an alert presenter bound to the page.
 * The repository is built first because the controller holds a reference to it, and collection
 * starts only after both signals are connected, so every piece reaches the view.
 */
#include "app/settings/diagnostics_page.h"

#include "app/settings/diagnostics_style.h"
#include "app/settings/settings_inner_page.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/filled_button.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/plain_button.h"
#include "app/ui/scroll_indicator.h"
#include "app/ui/ui_animation.h"
#include "app/ui/ui_paint.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>

namespace orvela::settings {

namespace {
// U+200B, the zero width space: the layout may wrap at it, but it draws nothing; append adds it
// and ReportView strips it from copied text.
constexpr QChar kBreakOpportunity(0x200B);
}  // namespace

QString breakableReportText(const QString& text) {
    // A name this long (a hash) may not fit on a line with its extension: it may break there.
    constexpr int kLongName = 16;
    QString shown;
    // About one extra character per eight is reserved for the inserted breaks; more than that only
    // makes the string grow.
    shown.reserve(text.size() + text.size() / 8);
    int nameLength = 0;  // letters and digits since the last other character
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // This is decided before nameLength is updated, so it counts the run ending just before
        // this dot; the dot then resets the count, so in "a.b" the "b" starts a fresh run.
        const bool extension =
            c == QLatin1Char('.') && nameLength >= kLongName && i + 1 < text.size() && text[i + 1].isLetter();
        nameLength = c.isLetterOrNumber() ? nameLength + 1 : 0;
        if (extension)
            shown += kBreakOpportunity;
        shown += c;
        if (c == QLatin1Char('/') && i + 1 < text.size() && !text[i + 1].isSpace() && text[i + 1] != c)
            shown += kBreakOpportunity;
    }
    return shown;
}

namespace {

namespace look = diagnostics_style;

// The report view: text copied from a selection leaves out the page's break opportunities.
class ReportView final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        // Only plain text is set, with every U+200B removed; the document itself keeps them.
        data->setText(textCursor().selection().toPlainText().remove(kBreakOpportunity));
        return data;
    }
};

// Two overlapping rounded squares, the back one partly hidden by the front one.
QPixmap copyGlyph(const QColor& color, qreal devicePixelRatio) {
    // The back square is drawn clipped by the whole icon minus the front square enlarged by one
    // stroke width, so a gap of that width separates the two outlines. With side 22, square 13 and
    // stroke 1.6, the back spans 1.6 to 14.6, the front spans 6.6 to 19.6, and with half the
    // stroke its outline reaches 20.4, inside 22.
    const int side = look::kCopyIconSide;
    // The pixmap is sized in device pixels (44 by 44 at ratio 2), while the painting below uses
    // logical coordinates.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = look::kCopyIconStroke;
    const QRectF back(inset, inset, look::kCopyIconSquare, look::kCopyIconSquare);
    const QRectF front = back.translated(look::kCopyIconOffset, look::kCopyIconOffset);
    QPainterPath backOutline;
    backOutline.addRoundedRect(back, look::kCopyIconRadius, look::kCopyIconRadius);
    QPainterPath frontArea;
    // Growing the corner radius by the same inset keeps the cut-out corner concentric with the
    // front outline.
    frontArea.addRoundedRect(front.adjusted(-inset, -inset, inset, inset), look::kCopyIconRadius + inset,
                             look::kCopyIconRadius + inset);
    QPen pen(color, look::kCopyIconStroke);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The clip is saved and restored so that it applies only to the back outline and not to the
    // front square.
    painter.save();
    QPainterPath visible;
    visible.addRect(QRectF(0, 0, side, side));
    painter.setClipPath(visible.subtracted(frontArea));
    painter.drawPath(backOutline);
    painter.restore();
    painter.drawRoundedRect(front, look::kCopyIconRadius, look::kCopyIconRadius);
    return pixmap;
}

// Assistive tools see the page as a pane named by its inner route.
QAccessibleInterface* pageAccessible(const QString& className, QObject* object) {
    // Qt offers each installed factory the class name with its namespace; returning null lets
    // other factories, or Qt's default, handle every other object.
    if (className == QLatin1String("orvela::settings::DiagnosticsPage") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    return nullptr;
}

QIcon copyIcon(qreal devicePixelRatio) {
    QIcon icon;
    icon.addPixmap(copyGlyph(look::kIconColor, devicePixelRatio), QIcon::Normal);
    // A disabled button takes the icon's Disabled pixmap, so the glyph greys out along with it.
    icon.addPixmap(copyGlyph(ui::style::kDisabledText, devicePixelRatio), QIcon::Disabled);
    return icon;
}

}  // namespace

DiagnosticsPage::DiagnosticsPage(Services services, QWidget* parent)
    : QWidget(parent), repository_(std::make_unique<DiagnosticsRepository>(services.api)) {
    // The static's initialiser runs once per process, so the factory is installed once however
    // many pages are built.
    static const bool paneRole = [] {
        QAccessible::installFactory(&pageAccessible);
        return true;
    }();
    (void)paneRole;
    setObjectName(QStringLiteral("settingsDiagnostic"));
    setAccessibleName(QStringLiteral("诊断信息"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, look::kBackground);
    setPalette(palette);

    // The clock is left empty, so reports are timed by the system clock; repository_ is declared
    // before controller_, so it is destroyed after the controller that refers to it.
    controller_ = std::make_unique<DiagnosticsController>(DiagnosticsServices{
        .auth = services.auth,
        .preferences = services.preferences,
        .boards = services.boards,
        .diagnostics = *repository_,
        .crashReporter = services.crashReporter,
        .setClipboardText = std::move(services.setClipboardText),
        .audio = services.audio,
    });

    bar_ = new ui::NavigationBar(QStringLiteral("诊断信息"), this);
    ui::PlainButton* back = bar_->setLeading(QStringLiteral("返回"));
    back->setAccessibleName(back->text());
    connect(back, &QAbstractButton::clicked, this, &DiagnosticsPage::backRequested);

    copyButton_ = bar_->setTrailing(QStringLiteral("复制"));
    // The text is cleared so only the icon shows; the accessible name set below still names the
    // button.
    copyButton_->setText(QString());
    // The ratio is read once, when the page is built, and 1.0 is used if there is no
    // QGuiApplication.
    copyButton_->setIcon(copyIcon(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
    copyButton_->setIconSize(QSize(look::kCopyIconSide, look::kCopyIconSide));
    copyButton_->setAccessibleName(QStringLiteral("复制"));
    copyButton_->setAccessibleDescription(QStringLiteral("复制诊断信息"));
    copyButton_->setToolTip(QStringLiteral("复制诊断信息"));
    connect(copyButton_, &QAbstractButton::clicked, this, [this] {
        // The copy runs as a task in the page's scope, and its alerts are shown on this page.
        tasks_.start(controller_->copyReport(
                         [this](const SettingsAlert& alert) { return showSettingsAlert(this, alert); }),
                     QStringLiteral("copy the diagnostics"));
    });
    // The spinner is not placed by a layout: placeSpinner centres it on the copy button's geometry
    // whenever the copy state changes or the bar is resized.
    copySpinner_ = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium, bar_);
    copySpinner_->hide();
    bar_->installEventFilter(this);

    report_ = new ReportView(this);
    report_->setObjectName(QStringLiteral("diagnosticsReport"));
    report_->setAccessibleName(QStringLiteral("诊断报告"));
    report_->setReadOnly(true);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::useScrollIndicator(report_);  // no frame, no desktop scroll bar
    // Wrapping at the widget's width is where the added break opportunities take effect.
    report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    report_->setFont(ui::uiFont(look::kReportTextSize));
    report_->document()->setDocumentMargin(look::kReportPadding);
    QPalette reportColors = report_->palette();
    reportColors.setColor(QPalette::Base, look::kReportBackground);
    reportColors.setColor(QPalette::Text, look::kReportText);
    report_->setPalette(reportColors);

    uploadButton_ =
        new ui::FilledButton(QStringLiteral("上传诊断信息"), ui::FilledButton::Tint::orange, this);
    uploadButton_->setAccessibleName(uploadButton_->text());
    connect(uploadButton_, &QAbstractButton::clicked, this, [this] {
        tasks_.start(controller_->requestUpload(
                         [this](const SettingsAlert& alert) { return showSettingsAlert(this, alert); }),
                     QStringLiteral("upload the diagnostics"));
    });

    auto* body = new QVBoxLayout;
    body->setContentsMargins(look::kMargin, look::kMargin, look::kMargin, look::kMargin);
    body->setSpacing(look::kGap);
    body->addWidget(report_, 1);
    body->addWidget(uploadButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addLayout(body, 1);

    connect(controller_.get(), &DiagnosticsController::lines, this, &DiagnosticsPage::append);
    connect(controller_.get(), &DiagnosticsController::changed, this, &DiagnosticsPage::refresh);
    // refresh runs before start, so the buttons show the controller's state before any command has
    // begun.
    refresh();
    controller_->start();
}

DiagnosticsPage::~DiagnosticsPage() {
    // scrolling_ is a QPointer, so it is null once the animation has gone; a running animation is
    // stopped while the page still exists.
    if (scrolling_)
        scrolling_->stop();
}

void DiagnosticsPage::append(const QString& piece) {
    // A separate cursor at the document's end inserts the text without moving the view's own
    // cursor or the user's selection.
    QTextCursor end(report_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(breakableReportText(piece));
    // Once the new text is laid out, the scroll bar knows the new end.
    QTimer::singleShot(0, this, &DiagnosticsPage::scrollToEnd);
}

// Each call stops a running animation and starts a new one from the current position, so rapid
// pieces keep chasing the latest end. For example, with value 120 and maximum 480, it animates
// from 120 to 480 over 300 ms with ease-out; if the view is already at the end, nothing starts.
void DiagnosticsPage::scrollToEnd() {
    QScrollBar* bar = report_->verticalScrollBar();
    if (scrolling_)
        scrolling_->stop();
    const int from = bar->value();
    const int to = bar->maximum();
    if (from == to)
        return;
    scrolling_ = ui::animate(report_, from, to, look::kScrollDuration, look::kScrollEasing,
                             [bar = QPointer<QScrollBar>(bar)](const QVariant& value) {
                                 if (bar)
                                     bar->setValue(value.toInt());
                             });
}

void DiagnosticsPage::refresh() {
    // While a copy runs, the spinner takes the copy button's place; upload is enabled only as
    // canUpload allows.
    const bool copying = controller_->copy.running();
    copyButton_->setVisible(!copying);
    copySpinner_->setVisible(copying);
    placeSpinner();
    uploadButton_->setEnabled(controller_->canUpload());
}

void DiagnosticsPage::placeSpinner() {
    const QRect slot = copyButton_->geometry();
    const QSize side = copySpinner_->sizeHint();
    // The spinner is centred on the button's rectangle: a slot at x 300 with width 44 has centre x
    // 321, so a 20-wide spinner starts at x 311.
    copySpinner_->setGeometry(QRect(slot.center() - QPoint(side.width() / 2, side.height() / 2), side));
}

void DiagnosticsPage::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape goes back; it is accepted so that it does not reach the parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT backRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DiagnosticsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &DiagnosticsPage::placeSpinner);
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvela::settings
