/*
 * Lets a start go on only if it gets a lock named after the program file; otherwise one translated
 * message box gives the reason, so main installs the translations before calling.
 */
#include "app/single_instance.h"

#include "platform/gui/application.h"
#include "platform/gui/message_boxes.h"
#include "platform/sys/display_name.h"
#include "platform/sys/instance_lock.h"
#include "platform/sys/posix_file.h"

#include <QCoreApplication>
#include <string>

bool CheckSingleInstance() {
    const std::string name = ProgramFileName();
    // Static, so the lock outlives this call; a second call would see the same lock and state.
    static InstanceLock lock(name);
    switch (lock.GetState()) {
    case InstanceLock::State::Acquired:
        return true;
    case InstanceLock::State::HeldElsewhere:
        ShowPlainMessage(QCoreApplication::translate(
                             "CheckSingleInstance", "Одна копия приложения : \"%1\" - уже работает")
                             .arg(QString::fromStdString(DisplayName(name)))
                             .toStdString());
        return false;
    // Only this case leaves the switch, so the problem is read only after a failure.
    case InstanceLock::State::Failed:
        break;
    }
    // The message says what failed, and then why.
    const InstanceLock::Problem& problem = lock.GetProblem();
    const QString path = QString::fromStdString(DisplayName(problem.path));
    // A folder that is not private gets its own sentence, and the error code is then not used.
    const QString why =
        problem.notPrivate
            ? QCoreApplication::translate(
                  "CheckSingleInstance", "Папка %1 не принадлежит пользователю или открыта другим.")
                  .arg(path)
            : QStringLiteral("%1: %2").arg(path, QString::fromStdString(ErrorText(problem.error)));
    ShowPlainMessage(
        (QCoreApplication::translate("CheckSingleInstance", "Ошибка выделения памяти") + "\n\n" +
         why)
            .toStdString());
    // Without a lock another copy cannot be ruled out, so a failure also refuses the start.
    return false;
}
