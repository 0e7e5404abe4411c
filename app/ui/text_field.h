#pragma once
// The text field of the screens: a rounded field with a placeholder, a clear button while it
// holds text, an optional maximum length (typed and pasted text alike), an obscured mode for
// secrets and an input kind (digits only keeps 0–9 of whatever is typed or pasted).
// Interactive text selection is off when the build enables strict compliance, and can be
// switched per field.
//
//   auto* phone = new TextField(QStringLiteral("请输入手机号"), this);
//   phone->setInput(TextField::Input::digits);
//   phone->setMaxLength(11);
//
// Accessible as Qt's editable text; its name is the placeholder unless set otherwise.

#include "app/ui/focus_ring.h"

#include <QLineEdit>

class QAction;

namespace orvela::ui {

// Whether the build turns off interactive text selection in the login fields.
#ifdef ORVELA_STRICT_COMPLIANCE
inline constexpr bool kStrictCompliance = true;
#else
inline constexpr bool kStrictCompliance = false;
#endif

class TextField final : public QLineEdit, public FocusRingShape {
    Q_OBJECT
public:
    enum class Input { text, digits };
    enum class Surface { onGroupedBackground, onWhite };  // white field / grey field

    explicit TextField(const QString& placeholder = {}, QWidget* parent = nullptr);

    void setInput(Input input);
    [[nodiscard]] Input input() const { return input_; }
    // The most characters the field holds, counted after the input filter; -1 for no limit.
    // Hides QLineEdit's own limit, which would cut a paste before filtering it.
    void setMaxLength(int maxLength);
    [[nodiscard]] int maxLength() const { return maxLength_; }
    void setObscured(bool obscured);
    [[nodiscard]] bool isObscured() const { return echoMode() != Normal; }
    void setSelectionEnabled(bool enabled);
    [[nodiscard]] bool isSelectionEnabled() const { return selectionEnabled_; }
    void setSurface(Surface surface);
    [[nodiscard]] QAction* clearAction() const { return clear_; }
    // Whether the clear button shows while the field holds text (the default); a field with a
    // button of its own at the end (the code field's countdown) has none.
    void setClearable(bool clearable);
    [[nodiscard]] bool isClearable() const { return clearable_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateClearAction();
    void updateHints();
    void updateValidator();
    void dropSelection();

    Input input_ = Input::text;
    int maxLength_ = -1;
    Surface surface_ = Surface::onGroupedBackground;
    bool selectionEnabled_ = !kStrictCompliance;
    bool clearable_ = true;
    QAction* clear_ = nullptr;
};

}  // namespace orvela::ui
