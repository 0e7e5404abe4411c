/*
 * Tests TextField, a QLineEdit-derived field, through real key, mouse and clipboard events on a
 * shown, active window. The fixture creates one field with a placeholder and gives it focus, so
 * typed keys reach it. Each test covers one behaviour. These are length limits, digit filtering,
 * obscuring, the clear action, switching selection off, and how the field appears to assistive
 * tools.
 */
#include "app/ui/text_field.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvela::ui {
namespace {

class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        field_ = new TextField(QStringLiteral("请输入手机号"), window_.get());
        layout->addWidget(field_);
        test::showActive(*window_);
        field_->setFocus();
    }

    // Puts text on the system clipboard and sends the platform Paste shortcut, so pasting takes
    // the same path as a user's. It overwrites whatever the clipboard held.
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keySequence(field_, QKeySequence::Paste);
    }

    std::unique_ptr<QWidget> window_;
    TextField* field_ = nullptr;
};

TEST_F(TextFieldTest, MaxLengthHoldsForTypedAndPastedText) {
    field_->setMaxLength(6);
    // Eight characters are typed, but only the first six are kept. The later keys are dropped, not
    // swapped in.
    QTest::keyClicks(field_, QStringLiteral("12345678"));
    EXPECT_EQ(field_->text(), QStringLiteral("123456"));
    field_->clear();
    paste(QStringLiteral("abcdefghij"));
    EXPECT_EQ(field_->text(), QStringLiteral("abcdef"));

    // Inserting in the middle of a full field keeps what was there.
    field_->setText(QStringLiteral("abcd"));
    // With "abcd" and a limit of 6 there is room for two characters. Pasting "XYZ" at position 2
    // inserts "XY" and drops "Z", leaving "abXYcd" with the cursor after the inserted text at 4. A
    // typed "Q" then changes nothing, because the field is full.
    field_->setCursorPosition(2);
    paste(QStringLiteral("XYZ"));
    EXPECT_EQ(field_->text(), QStringLiteral("abXYcd"));
    EXPECT_EQ(field_->cursorPosition(), 4);
    QTest::keyClicks(field_, QStringLiteral("Q"));
    EXPECT_EQ(field_->text(), QStringLiteral("abXYcd"));

    // Lowering the limit below the current length cuts the text from its end: "abXYcd" becomes
    // "abX".
    field_->setMaxLength(3);
    EXPECT_EQ(field_->text(), QStringLiteral("abX")) << "a lower limit cuts what is there";
}

TEST_F(TextFieldTest, DigitsOnlyKeepsTheDigitsOfWhatIsTypedOrPasted) {
    field_->setInput(TextField::Input::digits);
    field_->setMaxLength(11);
    const struct {
        const char* pasted;
        const char* expected;
    } cases[] = {
        {"138 0013-8000", "13800138000"},
        {"+86 138 0013 8000 99", "86138001380"},  // cut to the maximum length
        {"abc", ""},
        {"电话：1", "1"},
    };
    for (const auto& c : cases) {
        field_->clear();
        paste(QString::fromUtf8(c.pasted));
        EXPECT_EQ(field_->text(), QString::fromUtf8(c.expected)) << c.pasted;
    }
    field_->clear();
    // Letters are dropped as they are typed. Only "123" stays, with the cursor after it at 3.
    QTest::keyClicks(field_, QStringLiteral("1a2b3"));
    EXPECT_EQ(field_->text(), QStringLiteral("123"));
    EXPECT_EQ(field_->cursorPosition(), 3);
    // The digits-only hint lets input methods offer a numeric keyboard.
    EXPECT_TRUE(field_->inputMethodHints() & Qt::ImhDigitsOnly);
}

TEST_F(TextFieldTest, ObscuredHidesTheTextButKeepsIt) {
    field_->setObscured(true);
    QTest::keyClicks(field_, QStringLiteral("secret"));
    EXPECT_EQ(field_->text(), QStringLiteral("secret"));
    // displayText shows the mask while text() still returns the real characters. The
    // sensitive-data hint is set and cleared along with obscuring.
    EXPECT_NE(field_->displayText(), field_->text());
    EXPECT_TRUE(field_->inputMethodHints() & Qt::ImhSensitiveData);
    field_->setObscured(false);
    EXPECT_EQ(field_->displayText(), QStringLiteral("secret"));
    EXPECT_FALSE(field_->inputMethodHints() & Qt::ImhSensitiveData);
}

TEST_F(TextFieldTest, TheClearButtonShowsWithTextAndEmptiesTheField) {
    QAction* clear = field_->clearAction();
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(field_, QStringLiteral("13800"));
    EXPECT_TRUE(clear->isVisible());
    QSignalSpy edited(field_, &QLineEdit::textEdited);
    const auto buttons = field_->findChildren<QToolButton*>();
    QToolButton* button = nullptr;
    // Finds the tool button whose default action is the clear action. If several match, the last
    // one wins.
    for (QToolButton* b : buttons) button = b->defaultAction() == clear ? b : button;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(test::accessible(button)->text(QAccessible::Name), QStringLiteral("清除"));
    // Clicking the button must empty the field and emit textEdited exactly once, with an empty
    // string, as if the user had deleted the text.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(field_->text().isEmpty());
    ASSERT_EQ(edited.size(), 1) << "clearing is the user's edit";
    EXPECT_TRUE(edited.at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    field_->setText(QStringLiteral("1"));
    // Disabling a field that has text hides the clear action.
    field_->setEnabled(false);
    EXPECT_FALSE(clear->isVisible()) << "a disabled field cannot be cleared";
}

TEST_F(TextFieldTest, AFieldWithoutAClearButtonNeverShowsOne) {
    field_->setClearable(false);
    QTest::keyClicks(field_, QStringLiteral("59"));
    EXPECT_FALSE(field_->clearAction()->isVisible());
    field_->setText(QStringLiteral("123456"));
    EXPECT_FALSE(field_->clearAction()->isVisible()) << "not even after the text changes";
}

TEST_F(TextFieldTest, SelectionCanBeSwitchedOff) {
    // Selection is off by default only when kStrictCompliance is true. The loop below checks both
    // settings either way.
    EXPECT_EQ(field_->isSelectionEnabled(), !kStrictCompliance);
    for (const bool enabled : {true, false}) {
        field_->setSelectionEnabled(enabled);
        field_->setText(QStringLiteral("13800138000"));
        QTest::keySequence(field_, QKeySequence::SelectAll);
        EXPECT_EQ(field_->hasSelectedText(), enabled) << "select all, selection " << enabled;
        field_->deselect();
        QTest::keyClick(field_, Qt::Key_Home);
        QTest::keyClick(field_, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(field_->hasSelectedText(), enabled) << "shift+arrow, selection " << enabled;
        field_->deselect();
        // A double click at x=40, half-way down, lands on the text and would select a word when
        // selection is enabled.
        QTest::mouseDClick(field_, Qt::LeftButton, {}, QPoint(40, field_->height() / 2));
        EXPECT_EQ(field_->hasSelectedText(), enabled) << "double click, selection " << enabled;
        // With selection off the context menu is switched off too, so copy and select-all cannot
        // be reached through it.
        EXPECT_EQ(field_->contextMenuPolicy(), enabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    }
    QTest::keyClicks(field_, QStringLiteral("9"));
    // Eleven digits plus the typed "9" give 12 characters. Editing still works with selection
    // switched off.
    EXPECT_EQ(field_->text().size(), 12) << "typing still works";
}

TEST_F(TextFieldTest, IsAnEditableTextNamedByItsPlaceholder) {
    QAccessibleInterface* iface = test::accessible(field_);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("请输入手机号"));
    // The field has a fixed height of 44 pixels inside the layout.
    EXPECT_EQ(field_->height(), 44);
}

}  // namespace
}  // namespace orvela::ui
