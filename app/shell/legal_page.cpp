/*
 * Implements the legal document page, whose stacked body switches between a spinner, a text
 * browser and a failure panel with a retry button as setState directs. The constructor builds
 * these and then calls reload. reload bumps a generation counter and starts the load coroutine in
 * a task scope. load awaits the injected fetcher and applies the result only if the page still
 * exists and no later reload or dispose has changed the generation. Link clicks go through
 * followLink instead of the browser's own navigation.
 */
#include "app/shell/legal_page.h"

#include "app/shell/logger.h"
#include "app/shell/page_bar.h"
#include "app/shell/router.h"
#include "app/shell/shell_style.h"
#include "app/ui/filled_button.h"
#include "app/ui/scroll_indicator.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace orvela::shell {

namespace {

// Twelve grey spokes turning, one step every 80 ms, only while shown.
class Spinner final : public QWidget {
public:
    // The timer only advances the step and repaints; the show and hide events start and stop it,
    // so a hidden spinner does no work.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(36, 36);
        setAccessibleName(QStringLiteral("正在加载"));
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % kSpokes;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < kSpokes; ++i) {
            QColor colour = style::kSystemGrey;
            // Alpha ramps from 0.25 to 1.0 across the spokes. With step_ 0, spoke 0 gets 0.25,
            // spoke 1 about 0.32 and spoke 11 the full 1.0, so each tick moves the bright end one
            // spoke, or 30 degrees.
            colour.setAlphaF(0.25 + 0.75 * ((i + kSpokes - step_) % kSpokes) / (kSpokes - 1.0));
            painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -9), QPointF(0, -16));
            painter.rotate(360.0 / kSpokes);
        }
    }

private:
    static constexpr int kSpokes = 12;
    QTimer timer_;
    int step_ = 0;
};

// Only web and mail addresses may leave the program; followLink drops any other scheme, such as
// file.
bool isOpenable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
           scheme == QLatin1String("mailto");
}

}  // namespace

QString legalDocumentTitle(LegalDocumentKind kind) {
    switch (kind) {
        case LegalDocumentKind::termsOfService:
            return QStringLiteral("用户协议");
        case LegalDocumentKind::privacyPolicy:
            return QStringLiteral("隐私政策");
    }
    // Reached only for a value outside the enum's named kinds, which gets an empty title.
    return {};
}

LegalDocumentPage::LegalDocumentPage(LegalDocumentKind kind, QUrl address, DocumentFetcher fetch,
                                     LinkOpener openLink, QWidget* parent)
    : Page(parent),
      address_(std::move(address)),
      fetch_(std::move(fetch)),
      openLink_(std::move(openLink)),
      body_(new QStackedWidget(this)),
      spinner_(new QWidget(body_)),
      document_(new QTextBrowser(body_)),
      failure_(new QWidget(body_)),
      retry_(new ui::FilledButton(QStringLiteral("重试"), ui::FilledButton::Tint::blue, failure_)) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, style::kPageBackground);
    setPalette(palette);

    setAccessibleName(legalDocumentTitle(kind));
    auto* bar = new PageBar(legalDocumentTitle(kind), this);
    connect(bar, &PageBar::backRequested, this, [this] {
        if (Router* router = this->router())
            router->pop(this);
    });

    auto* spinnerLayout = new QVBoxLayout(spinner_);
    spinnerLayout->addWidget(new Spinner(spinner_), 0, Qt::AlignCenter);

    document_->setObjectName(QStringLiteral("legalDocument"));
    document_->setAccessibleName(legalDocumentTitle(kind));
    // Both are off so that every click reaches anchorClicked and followLink decides; otherwise the
    // browser would try to load the target itself.
    document_->setOpenLinks(false);
    document_->setOpenExternalLinks(false);
    ui::useScrollIndicator(document_);  // no frame, no desktop scroll bar
    document_->setFocusPolicy(Qt::StrongFocus);
    // One family for Latin and Chinese alike, as on every other screen.
    document_->setFont(ui::uiFont(style::kDocumentPx));
    document_->document()->setDefaultFont(ui::uiFont(style::kDocumentPx));
    document_->document()->setDocumentMargin(16);
    connect(document_, &QTextBrowser::anchorClicked, this, &LegalDocumentPage::followLink);

    auto* message = new QLabel(QStringLiteral("无法加载文档"), failure_);
    message->setObjectName(QStringLiteral("legalFailure"));
    message->setAccessibleName(message->text());
    message->setAlignment(Qt::AlignCenter);
    message->setFont(ui::uiFont(style::kBodyPx));
    retry_->setAccessibleName(retry_->text());
    retry_->setCursor(Qt::PointingHandCursor);
    // The width is fixed to the text's natural width plus the shared padding on both sides, so the
    // centred button does not stretch.
    retry_->setFixedWidth(retry_->sizeHint().width() + 2 * ui::style::kButtonPadding);
    connect(retry_, &QAbstractButton::clicked, this, &LegalDocumentPage::reload);
    auto* failureLayout = new QVBoxLayout(failure_);
    failureLayout->addStretch(1);
    failureLayout->addWidget(message);
    failureLayout->addSpacing(12);
    failureLayout->addWidget(retry_, 0, Qt::AlignCenter);
    failureLayout->addStretch(2);

    body_->addWidget(spinner_);
    body_->addWidget(document_);
    body_->addWidget(failure_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body_, 1);

    // Loading starts at construction, so the spinner shows from the page's first frame.
    reload();
}

void LegalDocumentPage::reload() {
    setState(State::loading);
    // This load receives the pre-incremented generation; any earlier load still in flight now
    // holds an older number and will discard its result.
    tasks_.start(load(++generation_), QStringLiteral("load ") + address_.toString());
}

void LegalDocumentPage::dispose() {
    ++generation_;  // a fetch still under way finds nobody to tell
}

QCoro::Task<> LegalDocumentPage::load(int generation) {
    // Guards the resume after co_await: the page may be deleted while the fetch runs, and the
    // QPointer is then null.
    const QPointer<LegalDocumentPage> self(this);
    // With no fetcher the page fails at once and shows the retry panel; each retry fails the same
    // way.
    if (!fetch_) {
        setState(State::failed);
        co_return;
    }
    const Result<QString> document = co_await fetch_(address_);
    if (!self || generation != generation_)
        co_return;
    if (!document) {
        appLogger().warning(QStringLiteral("Failed to load %1").arg(address_.toString()), document.error());
        setState(State::failed);
        co_return;
    }
    document_->setHtml(document.value());
    // The service's pages name a family of their own ("sans-serif" picks a Latin face apart from
    // the Chinese one): every run of text takes the screens' one family, keeping its size and
    // weight.
    QTextCursor all(document_->document());
    all.select(QTextCursor::Document);
    QTextCharFormat family;
    family.setFontFamilies({QString::fromLatin1(ui::style::kFontFamily)});
    all.mergeCharFormat(family);
    setState(State::loaded);
}

void LegalDocumentPage::setState(State state) {
    state_ = state;
    switch (state) {
        case State::loading:
            body_->setCurrentWidget(spinner_);
            break;
        case State::loaded:
            body_->setCurrentWidget(document_);
            break;
        case State::failed:
            body_->setCurrentWidget(failure_);
            // Focus moves to the retry button only while the page is visible, so a failure on a
            // page that is not shown does not take focus.
            if (isVisible())
                retry_->setFocus(Qt::OtherFocusReason);
            break;
    }
    emit stateChanged(state);
}

void LegalDocumentPage::followLink(const QUrl& link) {
    const QUrl resolved = address_.resolved(link);
    // A link that is only a fragment, such as "#part2", scrolls within the loaded document. Every
    // other link is resolved against the document's address, so a relative path becomes an
    // absolute address on the same site.
    if (link.scheme().isEmpty() && link.path().isEmpty() && link.hasFragment()) {
        document_->scrollToAnchor(link.fragment());
        return;
    }
    if (!isOpenable(resolved) || !openLink_)
        return;
    openLink_(this, resolved);
}

}  // namespace orvela::shell
