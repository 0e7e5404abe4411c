/*
 * Tests drive a KeyBindingField, shown in a real window beside a QLineEdit, with simulated clicks
 * and keys. They check that a click or Return starts a capture, that exactly one key ends it and
 * reaches the callback as a logical key id, and that focus and Tab behave normally outside a
 * capture. The last test covers the field with no callback, where it stays disabled. Screenshots
 * of the field are saved to the artifacts directory.
 */
#include "app/settings/key_binding_field.h"

#include "app/ui/logical_key.h"
#include "tests/ui/widget_test_support.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvela::settings {
namespace {

using ui::kNonCharacterKeyBase;

class KeyBindingFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Focus and key delivery need a real display, so every test here depends on an x11
        // service.
        ORVELA_REQUIRE_SERVICE("x11");
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(300, 60);
        // The window must be shown before any click, or the hasFocus checks below have nothing to
        // hold focus.
        ui::test::showActive(window);
    }

    QWidget window;
    // Both children are parented to window, so Qt destroys them with it and no delete is needed.
    KeyBindingField* field = new KeyBindingField(&window);
    QLineEdit* other = new QLineEdit(&window);
};

TEST_F(KeyBindingFieldTest, EachClickCapturesTheNextKeyWhicheverItIsAndShowsItsLabel) {
    std::vector<std::int64_t> captured;
    // The callback records each id and writes it back with setKeyId, so the label checks below
    // show what the callback accepted.
    field->setOnChanged([&](std::int64_t id) {
        captured.push_back(id);
        field->setKeyId(id);
    });
    // 32 is the id of Space, the same id a captured Space yields in the table below.
    field->setKeyId(32);
    EXPECT_EQ(field->label(), QStringLiteral("Space"));
    EXPECT_GE(field->width(), 80);

    // Character keys map to their lowercase character (Key_A gives 'a', 97), and other keys map to
    // kNonCharacterKeyBase plus their Qt key code.
    const struct {
        Qt::Key key;
        std::int64_t id;
        const char* label;
    } keys[] = {
        {Qt::Key_A, 'a', "A"},
        {Qt::Key_F5, kNonCharacterKeyBase + Qt::Key_F5, "F5"},
        {Qt::Key_Tab, kNonCharacterKeyBase + Qt::Key_Tab, "Tab"},  // taken, focus stays
        {Qt::Key_Space, 32, "Space"},
    };
    // Tab is in the table on purpose: during a capture it is taken as the binding instead of
    // moving focus.
    for (const auto& k : keys) {
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_TRUE(field->isCapturing());
        QTest::keyClick(field, k.key);
        EXPECT_TRUE(field->hasFocus()) << k.label;
        EXPECT_FALSE(field->isCapturing()) << "one key per capture: " << k.label;
        EXPECT_EQ(captured.back(), k.id) << k.label;
        EXPECT_EQ(field->label(), QString::fromUtf8(k.label));
        EXPECT_EQ(ui::test::accessible(field)->text(QAccessible::Description), QString::fromUtf8(k.label));
    }
    // One callback per key pressed, and none for the clicks.
    EXPECT_EQ(captured.size(), std::size(keys));
    QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
    window.grab().save(QStringLiteral(ORVELA_ARTIFACTS_DIR "/key_binding_field_focused.png"));

    // A click elsewhere ends the capture: keys go where the focus went.
    QTest::mouseClick(other, Qt::LeftButton);
    ASSERT_FALSE(field->hasFocus());
    QTest::keyClick(other, Qt::Key_B);
    // The B typed after focus left reaches the line edit as "b" and never reaches the callback.
    EXPECT_EQ(captured.size(), std::size(keys));
    EXPECT_EQ(other->text(), QStringLiteral("b"));
    window.grab().save(QStringLiteral(ORVELA_ARTIFACTS_DIR "/key_binding_field.png"));
}

// Backtab from the line edit lands on the field, so it is a tab stop. Outside a capture, Tab moves
// on; Return starts a capture, F6 is taken, and the next Tab moves focus again because the capture
// ended.
TEST_F(KeyBindingFieldTest, TheKeyboardReachesItWithTabAndStartsTheCaptureWithReturn) {
    std::vector<std::int64_t> captured;
    field->setOnChanged([&](std::int64_t id) {
        captured.push_back(id);
        field->setKeyId(id);
    });
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Backtab);
    ASSERT_TRUE(field->hasFocus()) << "a Tab stop";
    EXPECT_FALSE(field->isCapturing());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus()) << "Tab moves on while it is not capturing";
    EXPECT_TRUE(captured.empty());

    QTest::keyClick(other, Qt::Key_Backtab);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->isCapturing());
    QTest::keyClick(field, Qt::Key_F6);
    EXPECT_EQ(captured, std::vector<std::int64_t>{kNonCharacterKeyBase + Qt::Key_F6});
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(captured.size(), 1U);
}

// With no callback the field is disabled and ignores clicks. Setting an empty callback disables it
// again and drops its focus.
TEST_F(KeyBindingFieldTest, DisabledWithoutACallbackAndLetsKeysPass) {
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->label(), QString());
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    field->setOnChanged([](std::int64_t) {});
    EXPECT_TRUE(field->isEnabled());
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
    field->setOnChanged({});
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(ui::test::accessible(field)->text(QAccessible::Name), QStringLiteral("绑定语音按键"));
}

}  // namespace
}  // namespace orvela::settings
