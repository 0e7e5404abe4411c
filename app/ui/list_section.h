#pragma once
// A section of a grouped list: an optional grey header, then its rows on a white card with
// rounded corners and separators inset to the rows' text. Place it on the grouped background.
//
//   auto* section = new ListSection({}, page);
//   section->addRow(QStringLiteral("检查更新"))->setChevron(true);

#include <QPainterPath>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvela::ui {

class ListRow;

class ListSection final : public QWidget {
    Q_OBJECT
public:
    explicit ListSection(const QString& header = {}, QWidget* parent = nullptr);

    ListRow* addRow(const QString& title);
    void addRow(ListRow* row);
    [[nodiscard]] QList<ListRow*> rows() const;
    // The card behind the rows, in this widget's coordinates.
    [[nodiscard]] QPainterPath cardPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_ = nullptr;
    QLabel* header_ = nullptr;
};

}  // namespace orvela::ui
