#include "platform/gui/accessible.h"

#include "platform/gui/form.h"
#include "platform/gui/panels.h"

#include <QAccessibleWidget>

namespace {

QAccessibleInterface* Accessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TForm")) {
        auto* form = static_cast<TForm*>(object);
        return new QAccessibleWidget(form, form->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                           : QAccessible::Window);
    }
    if (className == QLatin1String("TSplitter"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Splitter);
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
