#pragma once
// orvela-snapshot render FILE OUT.png [--width W --height H] [--images DIR]
//
// Draws a stored board snapshot exactly as the board's capture for the lesson would: the
// content cropped with its margin, on paper, at most 1080 pixels wide. Pictures are read from
// DIR, by default the "images" folder two levels above the snapshot (beside "users").
// W × H is the board view the snapshot was drawn in (default 1280 × 720); the board strip is
// W wide and eight times H tall. Needs a QGuiApplication.

#include <QStringList>

namespace orvela::tools {

// Returns the exit code: 0 written, 1 failure (message on stderr), 2 usage error.
int renderSnapshot(const QStringList& arguments);

}  // namespace orvela::tools
