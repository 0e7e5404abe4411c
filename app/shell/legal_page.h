#pragma once
// The legal document screen ("/terms", "/privacy"): a navigation bar titled by the document's
// kind with a way back, and the document itself, fetched from its published address and shown
// as formatted text. While it loads a spinner turns; when it cannot be fetched the page says so
// and offers "重试". Links inside the document open in the desktop's browser.
// Thread contract: UI thread only.

#include "app/core/task_scope.h"
#include "app/shell/page.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

class QLabel;
class QAbstractButton;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace orvela::shell {

enum class LegalDocumentKind { termsOfService, privacyPolicy };

[[nodiscard]] QString legalDocumentTitle(LegalDocumentKind kind);

// Fetches the HTML text at an address.
using DocumentFetcher = std::function<QCoro::Task<Result<QString>>(QUrl address)>;
// Opens an address outside the program (the desktop's browser), saying so when it cannot.
using LinkOpener = std::function<void(QWidget* context, QUrl address)>;

class LegalDocumentPage final : public Page {
    Q_OBJECT

public:
    enum class State { loading, loaded, failed };

    LegalDocumentPage(LegalDocumentKind kind, QUrl address, DocumentFetcher fetch, LinkOpener openLink,
                      QWidget* parent = nullptr);

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] QTextBrowser* document() const { return document_; }

    // Fetches the document again (the "重试" button).
    void reload();

    void dispose() override;

signals:
    void stateChanged(State state);

private:
    QCoro::Task<> load(int generation);
    void setState(State state);
    void followLink(const QUrl& link);

    QUrl address_;
    DocumentFetcher fetch_;
    LinkOpener openLink_;
    State state_ = State::loading;
    int generation_ = 0;
    QStackedWidget* body_;
    QWidget* spinner_;
    QTextBrowser* document_;
    QWidget* failure_;
    QAbstractButton* retry_;
    core::TaskScope tasks_;
};

}  // namespace orvela::shell
