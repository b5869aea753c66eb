#include <QIcon>
#include <csignal>

#include "app/single_instance.h"
#include "platform/gui/application.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    // A file size limit then shows as a short write of the copy, not as the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);

    Application application(argc, argv);
    if (!CheckSingleInstance())
        return 0;
    Application::SetTitle("Zembrin");
    Application::SetIcon(QIcon(":/zembrin.xpm"));

    TAboutBox aboutBox;
    TForm1 form1(aboutBox);
    form1.show();
    application.Run();
    return 0;
}
