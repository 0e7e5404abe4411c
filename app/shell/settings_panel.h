#pragma once
// The settings panel: the page of "/settings", a card with its own page stack whose pages are
// made by name from a table that the composition root fills ("/", "settingsAbout",
// "settingsAccountDeletion", "settingsDiagnostic", "settingsMicrophone", "settingsSpeaker",
// "settingsMicrophoneTest"). Any other name is a programming error: making it throws
// "Invalid route: " + name, and the panel shows that text as the page.
//
//   SettingsPanel* panel = SettingsPanel::of(this);       // from inside an inner page
//   co_await panel->push(QStringLiteral("settingsAbout"));
//   panel->close();                                       // closes the whole panel
//
// Thread contract: UI thread only. The panel owns its inner pages; the stack starts at "/" and
// lives only while the panel does.

#include "app/shell/page.h"
#include "app/shell/pending_result.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvela::shell {

class SettingsPanel;

class SettingsPages {
public:
    using Factory = std::function<QWidget*(SettingsPanel& panel, QWidget* parent)>;

    // The names the panel knows.
    [[nodiscard]] static QStringList names();

    // Sets the page of one of names(); throws std::invalid_argument for any other name.
    void set(const QString& name, Factory factory);
    // Makes the page of `name`; throws std::invalid_argument("Invalid route: " + name) when the
    // name is not one of names(). A known name without a page gets a plain placeholder.
    [[nodiscard]] QWidget* create(const QString& name, SettingsPanel& panel, QWidget* parent) const;

private:
    QMap<QString, Factory> factories_;
};

class SettingsPanel final : public Page {
    Q_OBJECT

public:
    SettingsPanel(std::shared_ptr<const SettingsPages> pages, QWidget* parent = nullptr);
    ~SettingsPanel() override;

    // The panel that shows `widget` (an inner page or anything inside one).
    [[nodiscard]] static SettingsPanel* of(const QWidget* widget);

    // Pushes the inner page of `name` and waits until it leaves: its popped value, or none.
    QCoro::Task<std::optional<QVariant>> push(QString name);
    // Pops the top inner page; at the first page, closes the panel.
    void pop(std::optional<QVariant> result = std::nullopt);
    // Closes the panel, completing the push of "/settings" with `result`.
    void close(std::optional<QVariant> result = std::nullopt);

    [[nodiscard]] int depth() const { return static_cast<int>(stack_.size()); }
    [[nodiscard]] QString topName() const;
    [[nodiscard]] QWidget* topPage() const;

    void dispose() override;

signals:
    // An inner page left the stack (popped, or the whole panel closed). It is deleted only after
    // its slide: a page that holds a device lets go of it now.
    void pageLeft(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Inner {
        QString name;
        QPointer<QWidget> page;
        std::shared_ptr<PendingResult> result;
        QPointer<QWidget> lastFocus;  // where the focus was when a page was pushed over it
    };

    QWidget* make(const QString& name);
    void slide(QWidget* page, int from, int to, bool deleteAfter);

    std::shared_ptr<const SettingsPages> pages_;
    std::vector<Inner> stack_;
};

}  // namespace orvela::shell
