#pragma once

#include <QProxyStyle>

// The look of the window descriptions' controls on top of the application's style: the gauge's
// framed bar with its percentage drawn inverted over it, a group box's etched frame with the
// caption on it at the top left. Every other control and part is drawn by the application's
// style. One instance serves every form; it lives as long as the application.
class FormStyle : public QProxyStyle {
    Q_OBJECT
public:
    static FormStyle& Instance();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl part, const QWidget* widget) const override;

private:
    FormStyle();
};
