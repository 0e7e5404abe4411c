// What the classroom's board keeps of the child's work when it goes or cannot be shown.
#include "app/classroom/board_sync.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

using orvela::testing::run;

// The one user id the whole fixture works under, so adopt, the saved snapshot, onDisk and
// asideFiles all point at the same user directory.
constexpr std::int64_t kUser = 7;

// Each test gets a fresh temporary directory as the store's root, so snapshots and set-aside files
// never carry over between tests. The declaration order matters: root is built before store, and
// store before sync, because each is built from the one before it.
struct BoardSyncFixture : ::testing::Test {
    QTemporaryDir root;
    board::BoardStore store{root.path()};
    std::unique_ptr<BoardSync> sync = std::make_unique<BoardSync>(store);

    void SetUp() override {
        // The subject callback always answers math, which matches the "math" snapshot that onDisk
        // and the second test read and write.
        sync->start([] { return std::optional(LessonSubject::math); });
        sync->adopt(kUser);
        sync->board().setViewportSize({1024, 768});
    }
    [[nodiscard]] QList<board::SketchElement> onDisk() {
        const auto loaded = run(store.loadSnapshot(QStringLiteral("math"), kUser));
        // A failed load and a load that finds no snapshot both come back as an empty list, so
        // callers only compare sizes.
        return loaded.isOk() && loaded.value() ? *loaded.value() : QList<board::SketchElement>{};
    }
    [[nodiscard]] QStringList asideFiles() const {
        // Only plain files whose names contain ".unreadable-" in the user's directory count as set
        // aside.
        return QDir(store.userDirectory(kUser)).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    }
};

// The window closes while a placed picture is still open.
TEST_F(BoardSyncFixture, APictureStillOpenIsSavedWhenTheClassroomGoes) {
    board::BoardController& board = sync->board();
    board.setEnabled(true);
    board::fixtures::FakePicker picker;
    picker.next = board::PickedImage{QStringLiteral("/x/cat.png"),
                                     board::fixtures::pngBytes(board::fixtures::solidImage(60, 40, Qt::red))};
    board.setTool(board::BoardTool::image);
    ASSERT_TRUE(run(board.insertImage(picker)).isOk());
    ASSERT_TRUE(board.currentRuntime()->isOpen());

    // The picture is still open when dispose runs. The test polls for the file instead of checking
    // once, so the save may land after dispose returns.
    sync->dispose();
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return onDisk().size() == 1; }));
    EXPECT_EQ(onDisk().first().kind(), board::SketchElement::Kind::image);
}

// A snapshot inside the format's limits whose tiles would not fit in memory.
TEST_F(BoardSyncFixture, ABoardThatCannotBeShownOpensEmptyAndItsFileGoesAside) {
    const QList<board::SketchElement> crafted{
        board::LineElement{.closed = true, .start = {10, 10}, .end = {900, 3000}}};
    ASSERT_TRUE(run(store.saveSnapshot(crafted, QStringLiteral("math"), kUser)).isOk());
    // This is set before load, so the limit of 8 × 258 × 258 × 4 = 2,130,048 bytes applies when
    // the crafted line reaching (900, 3000) is drawn.
    sync->board().setTileByteLimit(8 * 258 * 258 * 4);

    run(sync->load(LessonSubject::math, kUser));
    EXPECT_TRUE(sync->board().isEmpty());
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return asideFiles().size() == 1; }));
    // The snapshot itself no longer loads, because its file now lies under the aside name.
    EXPECT_TRUE(onDisk().isEmpty()) << "the next lesson starts empty instead of failing again";
}

}  // namespace
}  // namespace orvela::classroom
