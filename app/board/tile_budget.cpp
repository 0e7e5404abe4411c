/*
 * Counts tile image bytes against one limit. `take` admits bytes only while the total stays within
 * it, and `give` never drops the total below zero.
 */
#include "app/board/tile_budget.h"

#include "app/shell/logger.h"

#include <algorithm>

namespace orvela::board {

bool TileBudget::take(std::size_t bytes) {
    // Compared by subtraction so the sum cannot overflow: with limit 100, used 90 and bytes 20,
    // the test 90 > 80 refuses without computing 110.
    if (bytes > limit_ || used_ > limit_ - bytes) {
        if (!warned_) {
            warned_ = true;
            appLogger().warning(
                QStringLiteral("Whiteboard tile images reached their limit of %1 bytes (%2 in use); "
                               "ink in further tiles is not shown")
                    .arg(static_cast<qulonglong>(limit_))
                    .arg(static_cast<qulonglong>(used_)));
        }
        return false;
    }
    used_ += bytes;
    warned_ = false;
    return true;
}

void TileBudget::give(std::size_t bytes) {
    used_ -= std::min(bytes, used_);
}

}  // namespace orvela::board
