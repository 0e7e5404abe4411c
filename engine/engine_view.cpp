/*
 * Root widget that fills its background, takes focus by click or Tab, and signals every paint.
 */
#include "engine/engine_view.h"

namespace orvela::engine {

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void EngineView::paintEvent(QPaintEvent* /*event*/) {
    emit painted();
}

}  // namespace orvela::engine
