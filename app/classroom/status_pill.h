#pragma once
// The status line at the top of the classroom: a dark capsule with the text centred. It fades in
// when a status arrives and out when it goes (keeping the last text while it fades), and while
// the status marks a busy state ("~~…") a highlight sweeps across it again and again.
// Accessible as a label named by the shown text, described as "状态"; not showing while there
// is no status.
// Thread contract: UI thread.

#include "app/classroom/running_clock.h"
#include "app/ui/ui_animation.h"

#include <QLabel>
#include <QPointer>

#include <optional>

namespace orvela::classroom {

class StatusPill final : public QLabel {
    Q_OBJECT
public:
    explicit StatusPill(QWidget* parent = nullptr);

    // The controller's status; a leading "~~" is not shown and starts the sweep.
    void setStatus(const std::optional<QString>& status);

    [[nodiscard]] QString shownText() const { return shown_; }
    [[nodiscard]] bool isBusy() const { return busy_; }
    [[nodiscard]] bool isSweeping() const { return sweepClock_.isRunning(); }
    // The sweep's position across the capsule, -0.2 to 1.2.
    [[nodiscard]] double sweep() const { return sweep_; }
    [[nodiscard]] double opacity() const { return opacity_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTo(double target);

    QString shown_;
    bool busy_ = false;
    bool present_ = false;
    double opacity_ = 0;
    double sweep_ = 0;
    RunningClock sweepClock_;
    QPointer<ui::VisibleAnimation> fade_;
};

}  // namespace orvela::classroom
