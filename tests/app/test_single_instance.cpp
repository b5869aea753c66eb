/*
 * Takes the instance lock in this process and checks that a further start is refused with a
 * message naming the program.
 */
#include "app/single_instance.h"
#include "modal_helpers.h"
#include "platform/gui/application.h"
#include "platform/sys/instance_lock.h"
#include "testutils.h"

#include <QTest>
#include <sys/stat.h>

// The refusal as the second copy shows it; real processes are started by the end-to-end tests.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void aSecondCopyIsRefusedWithTheProgramFileName() {
        testutils::TempDir runtime;
        // The XDG specification wants the runtime directory open to its owner alone.
        chmod(runtime.Path().c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime.Path().c_str());
        // Stays in scope to the end of the test, so the check below meets a lock already taken.
        InstanceLock running("test_single_instance");
        QCOMPARE(running.GetState(), InstanceLock::State::Acquired);
        // Set up before the check, as a modal box holds the call until something answers it.
        ModalAnswerer answerer(Qt::Key_Return);

        QVERIFY(!CheckSingleInstance());

        QCOMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].objectName, QString("PlainMessage"));
        QCOMPARE(answerer.Seen()[0].caption, QString("test_single_instance"));
        QCOMPARE(answerer.Seen()[0].text,
                 QString("Одна копия приложения : \"test_single_instance\" - уже работает"));
    }
};

int main(int argc, char** argv) {
    Application application(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
