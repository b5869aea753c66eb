#pragma once

#include "platform/gui/form.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPushButton>

// A push button that shows a picture and takes no keyboard focus; clicking it emits clicked()
// (OnClick). Properties: Glyph, the resource path of a picture holding NumGlyphs images side by
// side (normal, then greyed), and NumGlyphs (default 1: the greyed image is made from the normal
// one). The colour of the picture's bottom-left pixel is transparent.
class TSpeedButton : public QAbstractButton, public DescribedControl {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent);

    void SetGlyph(const QImage& picture, int numGlyphs);
    // The images shown when enabled and when disabled; null without a glyph.
    QPixmap NormalGlyph() const { return normal_; }
    QPixmap DisabledGlyph() const { return disabled_; }

    bool ApplyProperty(std::string_view name, std::string_view value) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void LoadGlyph();

    QString glyphPath_;
    int numGlyphs_ = 1;
    QPixmap normal_;
    QPixmap disabled_;
};

// A push button with a caption. Properties: Caption, Default (Enter presses it), ModalResult
// (mrNone, mrOk, mrCancel: a click gives its form that result, which closes a modal form).
class TButton : public QPushButton, public DescribedControl {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent);

    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }

    bool ApplyProperty(std::string_view name, std::string_view value) override;

private:
    int modalResult_ = mrNone;
};
