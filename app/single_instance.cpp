#include "app/single_instance.h"

#include <QCoreApplication>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/message_boxes.h"
#include "platform/sys/display_name.h"
#include "platform/sys/instance_lock.h"

bool CheckSingleInstance() {
    const std::string name = ProgramFileName();
    static InstanceLock lock(name);
    switch (lock.GetState()) {
    case InstanceLock::State::Acquired:
        return true;
    case InstanceLock::State::HeldElsewhere:
        ShowPlainMessage(QCoreApplication::translate("CheckSingleInstance",
                                                     "Одна копия приложения : \"%1\" - уже работает")
                             .arg(QString::fromStdString(DisplayName(name)))
                             .toStdString());
        return false;
    case InstanceLock::State::Failed:
        break;
    }
    ShowPlainMessage(
        QCoreApplication::translate("CheckSingleInstance", "Ошибка выделения памяти").toStdString());
    return false;
}
