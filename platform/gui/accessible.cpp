#include "platform/gui/accessible.h"

#include "platform/gui/buttons.h"
#include "platform/gui/form.h"
#include "platform/gui/image.h"
#include "platform/gui/panels.h"
#include "platform/gui/rich_edit.h"

#include <QAccessibleWidget>
#include <algorithm>

namespace {

// A transparent label over a sibling label of the same caption draws that caption's shadow: a
// screen reader reads the caption once, from the label under it.
bool IsShadow(const TLabel& label) {
    if (!label.Transparent() || !label.parentWidget())
        return false;
    for (const TLabel* other :
         label.parentWidget()->findChildren<TLabel*>(Qt::FindDirectChildrenOnly))
        if (other != &label && !other->Transparent() && other->text() == label.text() &&
            other->geometry().intersects(label.geometry()))
            return true;
    return false;
}

// A panel or a part of the layout shows no text of its own, so it takes no name from a group box
// around it (Qt's fallback for a control without one would read the group's caption twice).
class UnnamedAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? widget()->accessibleName()
                                         : QAccessibleWidget::text(kind);
    }
};

// A panel that holds texts and pictures alone, as the About box's does, reads as one text: its
// labels' captions top to bottom, shadows left out, its pictures its only parts. A reader
// presents a dialog by the texts in it and may pass over a text of one or two words, such as a
// product's name or a web address, as the label of some control.
class TextsAccessible : public QAccessibleWidget {
public:
    explicit TextsAccessible(TPanel* panel) : QAccessibleWidget(panel, QAccessible::StaticText) {}

    static bool HoldsTextsOnly(const TPanel& panel) {
        bool texts = false;
        for (const QObject* child : panel.children()) {
            if (qobject_cast<const TLabel*>(child))
                texts = true;
            else if (child->isWidgetType() && !qobject_cast<const TImage*>(child))
                return false;
        }
        return texts;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        QList<const TLabel*> labels;
        for (const auto* label : widget()->findChildren<const TLabel*>(Qt::FindDirectChildrenOnly))
            if (!label->isHidden() && !IsShadow(*label))
                labels.append(label);
        std::stable_sort(labels.begin(), labels.end(), [](const TLabel* a, const TLabel* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        QStringList lines;
        for (const TLabel* label : labels)
            lines.append(label->text());
        return lines.join(u'\n');
    }

    int childCount() const override { return int(Pictures().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> pictures = Pictures();
        return index >= 0 && index < pictures.size() ? pictures[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(Pictures().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> Pictures() const {
        QList<QAccessibleInterface*> pictures;
        for (TImage* picture : widget()->findChildren<TImage*>(Qt::FindDirectChildrenOnly))
            pictures.append(QAccessible::queryAccessibleInterface(picture));
        return pictures;
    }
};

// A splitter: its value is the extent of the control it resizes, which a screen reader's user
// can set as a drag would.
class SplitterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SplitterAccessible(TSplitter* splitter)
        : QAccessibleWidget(splitter, QAccessible::Splitter) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The value interface is a second base at an address of its own inside the object; the
        // cast adjusts the pointer, which a plain `this` turned into void* would not.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return Splitter().ControlReach().size; }
    void setCurrentValue(const QVariant& value) override {
        Splitter().SetControlSize(value.toInt());
    }
    QVariant maximumValue() const override { return Splitter().ControlReach().most; }
    QVariant minimumValue() const override { return Splitter().ControlReach().least; }
    QVariant minimumStepSize() const override { return 1; }

    // The bar it draws, not the wider handle that a mouse grabs.
    QRect rect() const override {
        const QWidget& bar = *widget();
        const QRect drawn = bar.contentsRect();
        return {bar.mapToGlobal(drawn.topLeft()), drawn.size()};
    }

private:
    TSplitter& Splitter() const { return *static_cast<TSplitter*>(widget()); }
};

// A picture button: its press, which a screen reader asks for, clicks it once the reader's call
// has returned, as its keys do; a click that opens a modal window would not return before the
// window closed.
class SpeedButtonAccessible : public QAccessibleWidget {
public:
    explicit SpeedButtonAccessible(TSpeedButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && Button().isEnabled())
            Button().animateClick();
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action != pressAction() || Button().shortcut().isEmpty())
            return {};
        return {Button().shortcut().toString(QKeySequence::NativeText)};
    }

private:
    TSpeedButton& Button() const { return *static_cast<TSpeedButton*>(widget()); }
};

QAccessibleInterface* Accessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TForm")) {
        auto* form = static_cast<TForm*>(object);
        return new QAccessibleWidget(form, form->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                            : QAccessible::Window);
    }
    if (className == QLatin1String("SplitterArea"))
        return new UnnamedAccessible(static_cast<QWidget*>(object), QAccessible::Client);
    if (className == QLatin1String("TSplitter"))
        return new SplitterAccessible(static_cast<TSplitter*>(object));
    if (className == QLatin1String("TSpeedButton"))
        return new SpeedButtonAccessible(static_cast<TSpeedButton*>(object));
    if (className == QLatin1String("TRichEdit"))
        return NewRichEditAccessible(*static_cast<TRichEdit*>(object));
    if (className == QLatin1String("TPanel")) {
        auto* panel = static_cast<TPanel*>(object);
        if (TextsAccessible::HoldsTextsOnly(*panel))
            return new TextsAccessible(panel);
        return new UnnamedAccessible(panel, QAccessible::Pane);
    }
    return nullptr;
}

} // namespace

void InstallAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&Accessible);
        return true;
    }();
    (void)installed;
}
