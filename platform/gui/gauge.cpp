#include "platform/gui/gauge.h"

#include "platform/gui/form_style.h"

#include <algorithm>

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    setStyle(&FormStyle::Instance());
    // FormStyle covers every pixel of it, so that what lies beneath is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setFormat("%p%");
    setAlignment(Qt::AlignCenter);
    SetForeColor(Qt::black);
    SetBackColor(Qt::white);
}

// QProgressBar paints and flushes the window at once whenever its text changes; a run that sets
// the progress per file would pay that up to a hundred times, so the change waits for the next
// frame instead, with whatever else changed in the window by then.
void TGauge::SetProgress(int progress) {
    progress = std::clamp(progress, 0, 100);
    if (progress == value())
        return;
    setUpdatesEnabled(false);
    setValue(progress);
    setUpdatesEnabled(true);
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
