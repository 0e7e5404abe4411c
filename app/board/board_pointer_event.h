#pragma once
// One pointer event of the board view (mouse, pen or one finger), position in view coordinates.

#include <QPointF>

namespace orvela::board {

struct BoardPointerEvent {
    int pointer = 0;
    QPointF position{};
    QPointF delta{};  // movement since this pointer's previous event
    double pressure = 1.0;
    // A device that cannot sense pressure reports the same minimum and maximum.
    double pressureMin = 1.0;
    double pressureMax = 1.0;

    [[nodiscard]] bool sensesPressure() const { return pressureMin != pressureMax; }
};

}  // namespace orvela::board
