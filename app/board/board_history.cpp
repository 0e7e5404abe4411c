/*
 * Keeps the finished board as a current element list between an undo stack and a redo stack.
 * record pushes the current list to undo and clears redo. undo and redo each push the current list
 * onto the opposite stack and take the top of the other. addPictureNames walks all three so that
 * pictures still reachable are kept.
 */
#include "app/board/board_history.h"

namespace orvela::board {

bool BoardHistory::record(QList<SketchElement> now) {
    if (now == current_)
        return false;
    undoSteps_.push_back(std::move(current_));
    // Trims from the front, so the oldest step goes first and at most kMaxSteps remain.
    if (undoSteps_.size() > static_cast<std::size_t>(kMaxSteps))
        undoSteps_.erase(undoSteps_.begin());
    redoSteps_.clear();
    current_ = std::move(now);
    return true;
}

const QList<SketchElement>& BoardHistory::undo() {
    redoSteps_.push_back(std::move(current_));
    current_ = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    return current_;
}

const QList<SketchElement>& BoardHistory::redo() {
    undoSteps_.push_back(std::move(current_));
    current_ = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    return current_;
}

void BoardHistory::startAnew(QList<SketchElement> now) {
    current_ = std::move(now);
    undoSteps_.clear();
    redoSteps_.clear();
}

void BoardHistory::addPictureNames(std::set<QString>& names) const {
    const auto note = [&](const QList<SketchElement>& elements) {
        for (const SketchElement& e : elements) {
            if (const auto* image = e.as<ImageElement>())
                names.insert(image->fileName);
        }
    };
    note(current_);
    for (const auto& step : undoSteps_) note(step);
    for (const auto& step : redoSteps_) note(step);
}

}  // namespace orvela::board
