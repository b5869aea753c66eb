#include "app/single_instance.h"
#include "modal_helpers.h"
#include "platform/gui/application.h"

#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A start that cannot have its lock says why: here another user made the folder of the lock
// first, where a start without XDG_RUNTIME_DIR and a usable home must look for it. A process of
// its own, since the lock is taken once per process.
class TestInstanceLockFailure : public QObject {
    Q_OBJECT

private slots:
    void theMessageNamesTheFolderAnotherUserMade() {
        if (geteuid() != 0)
            QSKIP("making a folder of another user needs root");
        const passwd* nobody = getpwnam("nobody");
        QVERIFY(nobody);
        const std::string folder = "/tmp/test_instance_lock_failure-" + std::to_string(geteuid());
        QVERIFY(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
        QCOMPARE(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("HOME");
        ModalAnswerer answerer(Qt::Key_Return);

        const bool passed = CheckSingleInstance();
        rmdir(folder.c_str());

        QVERIFY(!passed);
        QCOMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].text,
                 QString::fromStdString("Ошибка выделения памяти\n\nПапка " + folder +
                                        " не принадлежит пользователю или открыта другим."));
    }
};

int main(int argc, char** argv) {
    Application application(argc, argv);
    TestInstanceLockFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instance_lock_failure.moc"
