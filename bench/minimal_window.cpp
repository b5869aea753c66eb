// The least a Qt Widgets program does to show a window: the baseline of the program's start-up.
// Its size is the main window's.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Minimal Qt window");
    window.resize(596, 411);
    window.show();
    return application.exec();
}
