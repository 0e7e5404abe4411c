/*
 * Names each board tool as "BoardTool.<tool>". The switch covers all nine enumerators.
 */
#include "app/board/board_tool.h"

namespace orvela::board {

QString toString(BoardTool tool) {
    switch (tool) {
        case BoardTool::freehand:
            return QStringLiteral("BoardTool.freehand");
        case BoardTool::eraser:
            return QStringLiteral("BoardTool.eraser");
        case BoardTool::solidLine:
            return QStringLiteral("BoardTool.solidLine");
        case BoardTool::dashedLine:
            return QStringLiteral("BoardTool.dashedLine");
        case BoardTool::circle:
            return QStringLiteral("BoardTool.circle");
        case BoardTool::image:
            return QStringLiteral("BoardTool.image");
        case BoardTool::hanziGrid:
            return QStringLiteral("BoardTool.hanziGrid");
        case BoardTool::fourlines:
            return QStringLiteral("BoardTool.fourlines");
        case BoardTool::trash:
            return QStringLiteral("BoardTool.trash");
    }
    // Reached only for a value outside the nine enumerators, such as a cast integer; it gives an
    // empty string.
    return {};
}

}  // namespace orvela::board
