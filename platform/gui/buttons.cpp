#include "platform/gui/buttons.h"

#include "platform/gui/application.h"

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

void TSpeedButton::LoadGlyph() {
    if (glyphPath_.isEmpty())
        return;
    const QImage picture(glyphPath_);
    if (picture.isNull())
        qWarning("%s: cannot load the glyph %s", qPrintable(objectName()), qPrintable(glyphPath_));
    SetGlyph(picture, numGlyphs_);
}

bool TSpeedButton::ApplyProperty(std::string_view name, std::string_view value) {
    if (name == "Glyph") {
        glyphPath_ = ToQString(value);
    } else if (name == "NumGlyphs") {
        const std::optional<int> count = IntFromText(value);
        if (!count || *count < 1)
            return false;
        numGlyphs_ = *count;
    } else {
        return false;
    }
    LoadGlyph();
    return true;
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
        if (modalResult_ == mrNone)
            return;
        if (auto* form = qobject_cast<TForm*>(window()))
            Application::HandleEvent(
                [form, result = modalResult_] { form->SetModalResult(result); });
    });
}

bool TButton::ApplyProperty(std::string_view name, std::string_view value) {
    if (name == "Caption") {
        setText(ToQString(value));
        return true;
    }
    if (name == "Default") {
        const std::optional<bool> isDefault = BoolFromText(value);
        if (!isDefault)
            return false;
        setDefault(*isDefault);
        return true;
    }
    if (name == "ModalResult") {
        if (value == "mrNone")
            modalResult_ = mrNone;
        else if (value == "mrOk")
            modalResult_ = mrOk;
        else if (value == "mrCancel")
            modalResult_ = mrCancel;
        else
            return false;
        return true;
    }
    return false;
}
