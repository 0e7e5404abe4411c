#pragma once
// The loudness of the speech or of the answer beside the push-to-talk button: a 160 × 40 panel
// of 33 coloured bars, shown while talking or answering and transparent otherwise (a 200 ms
// fade). While an answer is awaited and no level has come yet, the dinosaurs run across it.
// Accessible as an animation named "音量" whose value is the loudest bar of the latest frame.
// Thread contract: UI thread.

#include "app/classroom/voice_interactor.h"
#include "app/ui/ui_animation.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvela::classroom {

class DinoParade;

class LevelPanel final : public QWidget {
    Q_OBJECT
public:
    explicit LevelPanel(QWidget* parent = nullptr, std::function<int(int)> randomBelow = {});

    void setVoiceState(VoiceInteractorState state);
    void setLevels(const std::optional<QByteArray>& levels);

    [[nodiscard]] const std::optional<QByteArray>& levels() const { return levels_; }
    // The loudest value of the latest frame, 0 without one.
    [[nodiscard]] int peak() const;
    [[nodiscard]] double opacity() const { return opacity_; }
    [[nodiscard]] bool showsParade() const;
    [[nodiscard]] DinoParade* parade() const { return parade_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncParade();

    VoiceInteractorState state_ = VoiceInteractorState::idle;
    std::optional<QByteArray> levels_;
    bool levelSinceResponding_ = false;
    double opacity_ = 0;
    bool shown_ = false;
    QPointer<ui::VisibleAnimation> fade_;
    DinoParade* parade_;
};

}  // namespace orvela::classroom
