#pragma once
// The tools of the board's tool bar; the controller draws with the selected one.

#include <QString>

namespace orvela::board {

enum class BoardTool { freehand, eraser, solidLine, dashedLine, circle, image, hanziGrid, fourlines, trash };
// "BoardTool.freehand"
[[nodiscard]] QString toString(BoardTool tool);

}  // namespace orvela::board
