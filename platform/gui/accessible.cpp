#include "platform/gui/accessible.h"

#include "platform/gui/form.h"
#include "platform/gui/panels.h"

#include <QAccessibleWidget>

namespace {

// A transparent label over a sibling label of the same caption draws that caption's shadow: a
// screen reader reads the caption once, from the label under it.
bool IsShadow(const TLabel& label) {
    if (!label.Transparent() || !label.parentWidget())
        return false;
    for (const TLabel* other : label.parentWidget()->findChildren<TLabel*>(Qt::FindDirectChildrenOnly))
        if (other != &label && !other->Transparent() && other->text() == label.text() &&
            other->geometry().intersects(label.geometry()))
            return true;
    return false;
}

// A label of a form: its caption, the control it names, and no presence at all where it only
// draws another's shadow.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? Label().text() : name;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (IsShadow(Label()))
            state.invisible = true;
        return state;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Labelled) && Label().buddy())
            related.append({QAccessible::queryAccessibleInterface(Label().buddy()),
                            QAccessible::Labelled});
        return related;
    }

private:
    const TLabel& Label() const { return *static_cast<const TLabel*>(widget()); }
};

QAccessibleInterface* Accessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TForm")) {
        auto* form = static_cast<TForm*>(object);
        return new QAccessibleWidget(form, form->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                           : QAccessible::Window);
    }
    if (className == QLatin1String("TSplitter"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Splitter);
    if (className == QLatin1String("TLabel"))
        return new LabelAccessible(static_cast<TLabel*>(object));
    if (className == QLatin1String("TPanel"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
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
