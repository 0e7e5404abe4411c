#pragma once
// The box that captures the push-to-talk key: click it, then press the key to bind. While it
// has keyboard focus it takes every key (Tab and Escape included), so that any key can be
// bound; a click elsewhere ends the capture. Without a change callback it is disabled.
//
//   auto* field = new KeyBindingField(this);
//   field->setKeyId(32);                                          // shows "Space"
//   field->setOnChanged([&](std::int64_t id) { model.updatePreferences({.pttKeyboardKeyId = id}); });
//
// Assistive tools see a push button named "绑定语音按键" whose description is the key's label;
// its press action starts the capture, as a click does.
//
// Thread contract: UI thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace orvela::settings {

class KeyBindingField final : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::int64_t logicalKeyId)>;

    explicit KeyBindingField(QWidget* parent = nullptr);

    void setKeyId(std::optional<std::int64_t> keyId);
    [[nodiscard]] std::optional<std::int64_t> keyId() const { return keyId_; }
    // An empty callback disables the field.
    void setOnChanged(OnChanged onChanged);
    [[nodiscard]] QString label() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshAccessibility();

    std::optional<std::int64_t> keyId_;
    OnChanged onChanged_;
};

}  // namespace orvela::settings
