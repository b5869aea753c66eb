#include "app/single_instance.h"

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
        ShowPlainMessage("Одна копия приложения : \"" + DisplayName(name) + "\" - уже работает");
        return false;
    case InstanceLock::State::Failed:
        break;
    }
    ShowPlainMessage("Ошибка выделения памяти");
    return false;
}
