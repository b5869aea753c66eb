#include "app/single_instance.h"
#include "platform/gui/application.h"
#include "platform/gui/image.h"
#include "rename/batch_worker.h"
#include "ui/main_window.h"
#include "ui/main_window_form.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <csignal>
#include <cstdlib>
#include <malloc.h>

int main(int argc, char** argv) {
    // A file size limit then shows as a short write of the copy, not as the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    ReserveRunDescriptors();
    // Blocks of 256 KiB and more are mapped each on its own: a folder's names and a log of a
    // million lines then grow in place and go back to the system when freed, instead of being
    // copied on growth and kept in the heap of the thread that freed them.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);

    Application application(argc, argv);
    // The main window's font is looked up on a thread of its own while the window is built.
    const Font& font = MainWindowForm().font;
    application.PrepareFont(QString::fromUtf8(font.name), std::abs(font.height));
    // Links the windows to the desktop entry of the same name.
    QGuiApplication::setDesktopFileName(ZEMBRIN_APP_ID);
    // The program's texts and Qt's own (standard buttons, the log's menu) in the user's
    // language; also in the message of a refused second start.
    application.InstallTranslations();
    if (!CheckSingleInstance())
        return 0;
    Application::SetTitle("Zembrin");
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(ReadPicture(":/zembrin.xpm"))));

    TForm1 form1;
    form1.show();
    application.Run();
    return 0;
}
