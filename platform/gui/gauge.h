#pragma once

#include <QColor>
#include <QProgressBar>

// A horizontal progress bar from 0 to 100 in a one-pixel black frame: the unfilled part in
// BackColor, the filled part in ForeColor, and the whole percentage ("33%") centred in the
// widget's font, drawn inverted over the bar. ForeColor is black and BackColor white unless set.
class TGauge : public QProgressBar {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent);

    int Progress() const { return value(); }
    // Any value is clamped to 0..100.
    void SetProgress(int progress);
    QString Text() const { return text(); }
    void SetForeColor(const QColor& color);
    void SetBackColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
};
