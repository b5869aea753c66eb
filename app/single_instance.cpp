#include "app/single_instance.h"

#include <climits>
#include <string>
#include <unistd.h>

#include "platform/gui/message_boxes.h"
#include "platform/sys/instance_lock.h"

namespace {

// The last component of the running program file's own path.
std::string ProgramFileName() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "zembrin";
    std::string full(path, static_cast<std::size_t>(length));
    return full.substr(full.rfind('/') + 1);
}

} // namespace

bool CheckSingleInstance() {
    const std::string name = ProgramFileName();
    static InstanceLock lock(name);
    switch (lock.GetState()) {
    case InstanceLock::State::Acquired:
        return true;
    case InstanceLock::State::HeldElsewhere:
        ShowPlainMessage("Одна копия приложения : \"" + name + "\" - уже работает");
        return false;
    case InstanceLock::State::Failed:
        break;
    }
    ShowPlainMessage("Ошибка выделения памяти");
    return false;
}
