#pragma once
// The bottom-left panel of a connected lesson: the push-to-talk button, and beside it the ending
// text (the last seconds before the limit, in a small pill that grows in and shrinks away) above
// the level panel. It follows the voice's state, ending text and levels.
// Thread contract: UI thread. The voice outlives the panel.

#include "app/classroom/voice_interactor.h"
#include "app/ui/ui_animation.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvela::classroom {

class LevelPanel;
class PushToTalkButton;

// The ending text in a small pill; its size animates from nothing and back over 200 ms.
class EndingPill final : public QLabel {
    Q_OBJECT
public:
    explicit EndingPill(QWidget* parent = nullptr);

    // Shown only while talking and while there is a text.
    void setEnding(const std::optional<QString>& text, bool talking);
    [[nodiscard]] double grow() const { return grow_; }
    [[nodiscard]] QString shownText() const { return shown_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shown_;
    bool present_ = false;
    double grow_ = 0;
    QPointer<ui::VisibleAnimation> animation_;
};

class VoicePanel final : public QWidget {
    Q_OBJECT
public:
    explicit VoicePanel(VoiceInteractor& voice, QWidget* parent = nullptr,
                        std::function<int(int)> randomBelow = {});

    [[nodiscard]] PushToTalkButton* button() const { return button_; }
    [[nodiscard]] LevelPanel* levelPanel() const { return levels_; }
    [[nodiscard]] EndingPill* endingPill() const { return ending_; }

    [[nodiscard]] QSize sizeHint() const override;

private:
    void sync();

    VoiceInteractor& voice_;
    PushToTalkButton* button_;
    EndingPill* ending_;
    LevelPanel* levels_;
};

}  // namespace orvela::classroom
