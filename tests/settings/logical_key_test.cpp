#include "app/ui/logical_key.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace orvela::ui {
namespace {

TEST(LogicalKeyTest, IdsOfKeyEvents) {
    const struct {
        int key;
        std::int64_t id;
    } cases[] = {
        {Qt::Key_Space, 32},
        {Qt::Key_A, 'a'},
        {Qt::Key_5, '5'},
        {Qt::Key_F5, kNonCharacterKeyBase + Qt::Key_F5},
        {Qt::Key_Control, kNonCharacterKeyBase + Qt::Key_Control},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logicalKeyId(c.key), c.id) << c.key;
        const QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier);
        EXPECT_EQ(logicalKeyId(event), c.id) << c.key;
    }
    // Shift changes the text, not the key.
    const QKeyEvent shiftedA(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    EXPECT_EQ(logicalKeyId(shiftedA), 'a');
}

TEST(LogicalKeyTest, Labels) {
    const struct {
        std::int64_t id;
        const char* label;
    } cases[] = {
        {32, "Space"},
        {'a', "A"},
        {'5', "5"},
        {0x00E9, "\u00C9"},  // é
        {kNonCharacterKeyBase + Qt::Key_F5, "F5"},
        {kNonCharacterKeyBase + Qt::Key_Escape, "Esc"},
        {kNonCharacterKeyBase + Qt::Key_unknown, "Unknown"},  // a known key without a name
        {kNonCharacterKeyBase + 0x01000FFF, ""},              // no such key
        {0x10FFFF + 1, ""},                                   // beyond Unicode
        {0xD800, ""},                                         // a lone surrogate
        {-5, ""},
        {0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(logicalKeyLabel(c.id), QString::fromUtf8(c.label)) << c.id;
    // Every id a key event gives has a label, and it reads back the same.
    for (const int key : {Qt::Key_Space, Qt::Key_Z, Qt::Key_F12, Qt::Key_Tab, Qt::Key_Shift, Qt::Key_Menu})
        EXPECT_FALSE(logicalKeyLabel(logicalKeyId(key)).isEmpty()) << key;
}

}  // namespace
}  // namespace orvela::ui
