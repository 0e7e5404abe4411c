#pragma once
// The engine's root view: the widget the application builds into and the host embeds. It
// reports each paint so that the engine knows when a frame has been presented.

#include <QWidget>

namespace orvela::engine {

class EngineView final : public QWidget {
    Q_OBJECT

public:
    explicit EngineView(QWidget* parent = nullptr);

signals:
    // Emitted while the view paints; the frame is on screen once the paint pass returns.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvela::engine
