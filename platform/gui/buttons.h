#pragma once

#include "platform/gui/form_description.h"

#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

// A button that shows a picture and takes no keyboard focus; clicking it emits clicked().
class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent);

    // The keys that press the button wherever the focus is in its window; its tooltip and its
    // accessible description name them. A screen reader's press and the keys queue the click,
    // so that a modal window the click opens does not run inside the reader's call.
    void SetShortcut(const QKeySequence& keys);

    // The picture holds numGlyphs images side by side: the normal one, then the greyed one (with
    // one image the greyed one is made from it). The colour of its bottom-left pixel is
    // transparent.
    void SetGlyph(const QImage& picture, int numGlyphs);
    // The images shown when enabled and when disabled; null without a glyph.
    QPixmap NormalGlyph() const;
    QPixmap DisabledGlyph() const;
};

// A push button with a caption. A click gives its form the button's modal result, which closes
// a modal form, unless that is ModalResult::None.
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent);

    void SetModalResult(ModalResult result) { modalResult_ = result; }

private:
    ModalResult modalResult_ = ModalResult::None;
};
