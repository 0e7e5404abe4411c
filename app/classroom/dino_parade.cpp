/*
 * Animates pixel-art dinosaurs. Each DinoSprite follows its own clock through the run cycle and
 * repaints only when its frame changes. DinoParade's clock moves the six sprites along the loop,
 * bobs them and shows or hides them. Sheets are loaded once per path and shared by all sprites.
 */
#include "app/classroom/dino_parade.h"

#include "app/classroom/classroom_style.h"
#include "assets/asset_paths.h"

#include <QHash>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace orvela::classroom {

namespace {

// Keeps each sheet by path for the rest of the run; a path that fails to load is kept as a null
// image, which draws nothing.
const QImage& sheet(const QString& path) {
    static QHash<QString, QImage> sheets;
    auto it = sheets.find(path);
    if (it == sheets.end())
        it = sheets.insert(path, QImage(path));
    return *it;
}

// The share of the period already elapsed, from 0 up to 1: 9500 ms over the 8000 ms loop gives
// 1500 / 8000 = 0.1875.
double loopShare(int elapsedMs, std::chrono::milliseconds period) {
    const auto length = static_cast<double>(period.count());
    return std::fmod(static_cast<double>(elapsedMs), length) / length;
}

}  // namespace

// ---- sprite ----

DinoSprite::DinoSprite(DinoType type, QWidget* parent)
    : QWidget(parent), type_(type), frame_(dinoFrame(0)), clock_(this) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(style::kDinoSide, style::kDinoSide);
    // Each tick moves the run position, but a repaint is asked for only when that lands on another
    // frame.
    connect(&clock_, &RunningClock::ticked, this, [this](int ms) {
        runTime_ = loopShare(ms, style::kDinoRunCycle);
        const int frame = dinoFrame(runTime_);
        if (frame != frame_) {
            frame_ = frame;
            update();
        }
    });
    clock_.setWanted(true);
}

void DinoSprite::setType(DinoType type) {
    type_ = type;
    update();
}

QSize DinoSprite::sizeHint() const {
    return {style::kDinoSide, style::kDinoSide};
}

void DinoSprite::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Pixel art: nearest-neighbour sampling keeps its edges.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF box(0, 0, style::kDinoSide, style::kDinoSide);
    p.drawImage(box, sheet(QString::fromLatin1(assets::kDinoShadow)));
    p.drawImage(box, sheet(dinoSheet(type_)), assets::dinoFrameRect(frame_));
}

// ---- parade ----

DinoParade::DinoParade(QWidget* parent, std::function<int(int)> randomBelow)
    : QWidget(parent), randomBelow_(std::move(randomBelow)), clock_(this) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!randomBelow_)
        randomBelow_ = [](int n) {
            return static_cast<int>(QRandomGenerator::global()->bounded(n));
        };
    // All six start hidden with a placeholder kind; showEvent gives them their real kinds.
    for (int i = 0; i < style::kDinoCount; ++i) {
        sprites_[i] = new DinoSprite(DinoType::doux, this);
        sprites_[i]->hide();
    }
    connect(&clock_, &RunningClock::ticked, this, [this](int ms) { place(ms); });
    clock_.setWanted(true);
}

void DinoParade::showEvent(QShowEvent* event) {
    // A new parade each time it appears: new kinds, the first loop again.
    const std::array<DinoType, 8> types = dinoParadeTypes(randomBelow_);
    // Only the first six of the eight drawn kinds are used.
    for (int i = 0; i < style::kDinoCount; ++i) sprites_[i]->setType(types[i]);
    // Placed before the base class shows the widget, so no sprite first appears where the last
    // parade left it.
    place(0);
    QWidget::showEvent(event);
}

void DinoParade::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Horizontal places depend on width() and vertical ones on height(), so a resize re-places the
    // sprites at the current time.
    place(clock_.elapsed());
}

void DinoParade::place(int elapsedMs) {
    const auto loop = static_cast<int>(style::kDinoLoop.count());
    const int completedLoops = elapsedMs / loop;
    const double t = loopShare(elapsedMs, style::kDinoLoop);
    for (int i = 0; i < style::kDinoCount; ++i) {
        DinoSprite* sprite = sprites_[i];
        const double phase = dinoPhase(t, i);
        const double bob =
            dinoBob(loopShare(elapsedMs + i * loop / (2 * style::kDinoCount), style::kDinoRunCycle));
        const QPoint at(static_cast<int>(std::lround(dinoLeft(phase, width()))),
                        static_cast<int>(std::lround((height() - style::kDinoSide) / 2.0 + bob)));
        sprite->move(at);
        sprite->setVisible(dinoVisible(i, completedLoops, t));
    }
}

}  // namespace orvela::classroom
