#pragma once
// The finished board before and after the changes of this session, for undo and redo: the board
// as of the last commit, at most kMaxSteps boards before it (oldest first; the oldest goes when
// one more is recorded) and the boards undone since. Elements share their point lists, so a
// step costs little. The history is never saved.
//
//   history.record(board.collectElements());   // after each committed change
//   if (history.canUndo()) show(history.undo());
//
// Thread contract: UI thread (the controller's).

#include "app/board/sketch_element.h"

#include <QList>
#include <QString>

#include <set>
#include <vector>

namespace orvela::board {

class BoardHistory {
public:
    static constexpr int kMaxSteps = 100;

    // The board as of the last commit, undo or redo.
    [[nodiscard]] const QList<SketchElement>& current() const { return current_; }
    [[nodiscard]] bool canUndo() const { return !undoSteps_.empty(); }
    [[nodiscard]] bool canRedo() const { return !redoSteps_.empty(); }

    // `now` becomes the current board and the one before it a step to undo; what was undone
    // can no longer be redone. Nothing when `now` is the current board; false then.
    bool record(QList<SketchElement> now);
    // Steps back or forward and returns the board to show. Only when canUndo() / canRedo().
    const QList<SketchElement>& undo();
    const QList<SketchElement>& redo();
    // `now` is where the history starts: no undo or redo reaches anything before it.
    void startAnew(QList<SketchElement> now);

    // The picture files that the current board or any step shows.
    void addPictureNames(std::set<QString>& names) const;

private:
    QList<SketchElement> current_;
    std::vector<QList<SketchElement>> undoSteps_;
    std::vector<QList<SketchElement>> redoSteps_;
};

}  // namespace orvela::board
