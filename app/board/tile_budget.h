#pragma once
// The bytes of tile images one board may hold, shared by its tiled layers. A tile takes its
// image's bytes before it rasterises and gives them back when the image goes; past the limit
// a tile is not rasterised (and not shown), which is logged once, so that no drawing can make
// the board take the machine's memory.
//
//   TileBudget budget(512 << 20);
//   if (budget.take(bytes)) image = QImage(...);  ...  budget.give(bytes);
//
// Thread contract: UI thread.

#include <cstddef>

namespace orvela::board {

class TileBudget {
public:
    // 512 MiB: a full strip of tiles fills a layer with about 25 MB at pixel ratio 1 and 100 MB
    // at ratio 2, far more than any drawing leaves across its layers.
    static constexpr std::size_t kDefaultLimit = std::size_t{512} << 20;

    explicit TileBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}
    TileBudget(const TileBudget&) = delete;
    TileBudget& operator=(const TileBudget&) = delete;

    [[nodiscard]] std::size_t limit() const { return limit_; }
    void setLimit(std::size_t limit) { limit_ = limit; }
    [[nodiscard]] std::size_t used() const { return used_; }

    // False (and a warning, once until an image fits again) when `bytes` more would pass the limit.
    [[nodiscard]] bool take(std::size_t bytes);
    void give(std::size_t bytes);

private:
    std::size_t limit_;
    std::size_t used_ = 0;
    bool warned_ = false;
};

}  // namespace orvela::board
