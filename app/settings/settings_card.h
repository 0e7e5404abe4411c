#pragma once
// The white rounded card a settings page sets apart a block on (the user header, the microphone
// test), drawn like the list sections beside it.
//
// Thread contract: UI thread only.

#include "app/ui/ui_style.h"

#include <QPainter>
#include <QWidget>

namespace orvela::settings {

class SettingsCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::style::kRowBackground);
        painter.drawRoundedRect(rect(), ui::style::kSectionRadius, ui::style::kSectionRadius);
    }
};

}  // namespace orvela::settings
