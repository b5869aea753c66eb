/*
 * Cuts a strip of images into the enabled and disabled icon of a picture button, and turns a click
 * on a captioned button into its form's modal result. The pictures are cut once, when the glyph is
 * set, and the getters read them back from the icon. The form takes its result inside
 * Application::HandleEvent, so an error there does not cross Qt.
 */
#include "platform/gui/buttons.h"

#include "platform/gui/application.h"
#include "platform/gui/form.h"

#include <QBitmap>
#include <QImage>
#include <QStyleOption>
#include <algorithm>

// ---- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TSpeedButton::SetGlyph(const QImage& picture, int numGlyphs) {
    QIcon icon;
    if (!picture.isNull()) {
        QPixmap glyphs = QPixmap::fromImage(picture);
        glyphs.setMask(
            glyphs.createMaskFromColor(QColor::fromRgba(picture.pixel(0, picture.height() - 1))));
        // A count below one is taken as one. A 32 x 16 strip with two images gives a width of 16:
        // the normal image starts at x 0, the disabled one at x 16; further images are not used.
        const int count = std::max(1, numGlyphs);
        const int width = glyphs.width() / count;
        const QPixmap normal = glyphs.copy(0, 0, width, glyphs.height());
        icon.addPixmap(normal, QIcon::Normal);
        if (count >= 2) {
            icon.addPixmap(glyphs.copy(width, 0, width, glyphs.height()), QIcon::Disabled);
        } else {
            QStyleOption option;
            option.initFrom(this);
            icon.addPixmap(style()->generatedIconPixmap(QIcon::Disabled, normal, &option),
                           QIcon::Disabled);
        }
        setIconSize(normal.size());
    }
    setIcon(icon);
}

void TSpeedButton::SetShortcut(const QKeySequence& keys) {
    setShortcut(keys);
    const QString named = keys.toString(QKeySequence::NativeText);
    // The accessible name is read here, so it has to be set before the shortcut: "Open" with
    // Ctrl+O gives "Open (Ctrl+O)".
    setToolTip(accessibleName().isEmpty() ? named : accessibleName() + " (" + named + ")");
    setAccessibleDescription(named);
}

QPixmap TSpeedButton::NormalGlyph() const {
    return icon().isNull() ? QPixmap() : icon().pixmap(iconSize(), QIcon::Normal);
}

QPixmap TSpeedButton::DisabledGlyph() const {
    return icon().isNull() ? QPixmap() : icon().pixmap(iconSize(), QIcon::Disabled);
}

// ---- TButton

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] {
        if (modalResult_ == ModalResult::None)
            return;
        // A button whose window is not a TForm leaves the click without effect here.
        if (auto* form = qobject_cast<TForm*>(window()))
            Application::HandleEvent(
                [form, result = modalResult_] { form->SetModalResult(result); });
    });
}
