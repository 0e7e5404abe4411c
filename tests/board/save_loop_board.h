#pragma once
// The boards the save-loop helper writes: board n carries n in its first element, and its size
// changes from one save to the next, so that kills land in writes of every length.

#include "app/board/sketch_element.h"

#include <optional>

namespace orvela::board {

inline QList<SketchElement> saveLoopBoard(int n) {
    QList<SketchElement> board{LineElement{.closed = true, .start = {double(n), 0}, .end = {0, double(n)}}};
    for (int i = 0; i < (n % 5) * 60; ++i) {
        StrokeElement s{.closed = true, .simulatePressure = true};
        for (int k = 0; k < 16; ++k) s.points.append({i * 0.37 + k, k * 1.5 + n, 0.5});
        board.append(s);
    }
    return board;
}

// The n of a board saveLoopBoard() made, none for any other.
inline std::optional<int> saveLoopNumber(const QList<SketchElement>& board) {
    const LineElement* first = board.isEmpty() ? nullptr : board.front().as<LineElement>();
    if (!first)
        return std::nullopt;
    return static_cast<int>(first->start.x);
}

}  // namespace orvela::board
