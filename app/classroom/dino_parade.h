#pragma once
// The dinosaurs that run across the level panel while the pupil thinks of an answer: six
// DinoSprites from two shuffles of the four kinds, in an 8-second loop, each a sixth of a loop
// behind the one before and entering one after another, bobbing as they run.
// Thread contract: UI thread. Both run only while visible.

#include "app/classroom/classroom_screen.h"
#include "app/classroom/running_clock.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>

namespace orvela::classroom {

// One running dinosaur: the shadow under one frame of its sheet in a 24 × 24 box, frames 4 to 8
// every 1.5 s.
class DinoSprite final : public QWidget {
    Q_OBJECT
public:
    explicit DinoSprite(DinoType type, QWidget* parent = nullptr);

    void setType(DinoType type);
    [[nodiscard]] DinoType type() const { return type_; }
    [[nodiscard]] int frame() const { return frame_; }
    // Where the run cycle is, 0..1.
    [[nodiscard]] double runTime() const { return runTime_; }
    [[nodiscard]] bool isRunning() const { return clock_.isRunning(); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DinoType type_;
    int frame_;
    double runTime_ = 0;
    RunningClock clock_;
};

class DinoParade final : public QWidget {
    Q_OBJECT
public:
    // `randomBelow(n)` answers 0..n−1; the application's random source unless a test brings one.
    explicit DinoParade(QWidget* parent = nullptr, std::function<int(int)> randomBelow = {});

    [[nodiscard]] const std::array<DinoSprite*, 6>& sprites() const { return sprites_; }
    [[nodiscard]] bool isRunning() const { return clock_.isRunning(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int elapsedMs);

    std::function<int(int)> randomBelow_;
    std::array<DinoSprite*, 6> sprites_{};
    RunningClock clock_;
};

}  // namespace orvela::classroom
