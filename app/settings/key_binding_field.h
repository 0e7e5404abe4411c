#pragma once
// The box that captures the push-to-talk key: click it (or reach it with Tab and press Return or
// Space), then press the key to bind. While capturing it takes the next key, whichever it is
// (Tab and Escape included), so that any key can be bound; the capture ends with that key or
// when the focus leaves. Without a change callback it is disabled.
//
//   auto* field = new KeyBindingField(this);
//   field->setKeyId(32);                                          // shows "Space"
//   field->setOnChanged([&](std::int64_t id) { model.updatePreferences({.pttKeyboardKeyId = id}); });
//
// Assistive tools see a push button named "绑定语音按键" whose description is the key's label;
// its press action starts the capture, as a click does.
//
// Thread contract: UI thread only.

#include "app/ui/focus_ring.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace orvela::settings {

class KeyBindingField final : public QWidget, public ui::FocusRingShape {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::int64_t logicalKeyId)>;

    explicit KeyBindingField(QWidget* parent = nullptr);

    void setKeyId(std::optional<std::int64_t> keyId);
    [[nodiscard]] std::optional<std::int64_t> keyId() const { return keyId_; }
    // An empty callback disables the field.
    void setOnChanged(OnChanged onChanged);
    [[nodiscard]] QString label() const;
    // Waiting for the key to bind.
    [[nodiscard]] bool isCapturing() const { return capturing_; }
    void startCapture();
    [[nodiscard]] ui::FocusShape focusShape() const override;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshAccessibility();
    void setCapturing(bool capturing);

    std::optional<std::int64_t> keyId_;
    OnChanged onChanged_;
    bool capturing_ = false;
};

}  // namespace orvela::settings
