#include "platform/gui/buttons.h"

#include "platform/gui/application.h"
#include "platform/gui/form.h"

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
        QImage image = picture.convertToFormat(QImage::Format_ARGB32);
        const QRgb transparent = image.pixel(0, image.height() - 1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (line[x] == transparent)
                    line[x] = qRgba(0, 0, 0, 0);
        }
        const int count = std::max(1, numGlyphs);
        const int width = image.width() / count;
        const QPixmap normal = QPixmap::fromImage(image.copy(0, 0, width, image.height()));
        icon.addPixmap(normal, QIcon::Normal);
        if (count >= 2) {
            icon.addPixmap(QPixmap::fromImage(image.copy(width, 0, width, image.height())),
                           QIcon::Disabled);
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
        if (auto* form = qobject_cast<TForm*>(window()))
            Application::HandleEvent(
                [form, result = modalResult_] { form->SetModalResult(result); });
    });
}
