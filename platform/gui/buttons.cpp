#include "platform/gui/buttons.h"

#include "platform/gui/application.h"
#include "platform/gui/form.h"

#include <QImage>
#include <QStyleOptionButton>
#include <QStylePainter>

// ---- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TSpeedButton::SetGlyph(const QImage& picture, int numGlyphs) {
    normal_ = disabled_ = QPixmap();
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
        normal_ = QPixmap::fromImage(image.copy(0, 0, width, image.height()));
        if (count >= 2) {
            disabled_ = QPixmap::fromImage(image.copy(width, 0, width, image.height()));
        } else {
            QStyleOption option;
            option.initFrom(this);
            disabled_ = style()->generatedIconPixmap(QIcon::Disabled, normal_, &option);
        }
    }
    update();
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QPixmap& glyph = isEnabled() ? normal_ : disabled_;
    if (glyph.isNull())
        return;
    QPoint at((width() - glyph.width()) / 2, (height() - glyph.height()) / 2);
    if (isDown())
        at += QPoint(1, 1);
    painter.drawPixmap(at, glyph);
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
