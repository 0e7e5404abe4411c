#pragma once
// Pictures for a person to look at: every asset at 1x and 2x as the screens use it, and the running cycle
// as an animation (APNG) and as an enlarged strip.

#include <QByteArray>
#include <QImage>
#include <QList>

namespace orvela::assets::preview {

// All assets, the 1x rendering on the left and the 2x rendering on the right.
QImage contactSheet();

// Frames 4 to 8 of every dinosaur, each enlarged `scale` times with nearest-neighbour sampling, over its
// shadow.
QImage runCycleStrip(int scale);

// The running cycle in place: one image per frame, all four dinosaurs side by side.
QList<QImage> runCycleFrames(int scale);

// Six dinosaurs crossing the 160 x 40 level panel as the classroom shows them, sampled every `stepMs`
// over one 8 s loop, enlarged `scale` times.
QList<QImage> paradeFrames(int scale, int stepMs);

// An animated PNG that loops forever, `delayMs` per frame; viewers without APNG show the first frame.
QByteArray encodeApng(const QList<QImage>& frames, int delayMs);

}  // namespace orvela::assets::preview
