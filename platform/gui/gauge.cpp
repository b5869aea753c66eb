#include "platform/gui/gauge.h"

#include "platform/gui/form_style.h"

#include <algorithm>

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    setStyle(&FormStyle::Instance());
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setFormat("%p%");
    setAlignment(Qt::AlignCenter);
    SetForeColor(Qt::black);
    SetBackColor(Qt::white);
}

void TGauge::SetProgress(int progress) {
    setValue(std::clamp(progress, 0, 100));
}

void TGauge::SetForeColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, color);
    setPalette(colours);
}

void TGauge::SetBackColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, color);
    setPalette(colours);
}
