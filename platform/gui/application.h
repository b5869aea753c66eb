#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QApplication;
class QString;
class QTranslator;

// The application object: title, event loop, and the single place where a platform error
// escaping an event handler becomes the standard error box. Every modal window it shows, form or
// message box, is a dialog of the window it opens over.
class Application {
public:
    Application(int& argc, char** argv);
    ~Application();

    // The caption of the plain message boxes; until set, the default title made from the
    // program file's name.
    static std::string Title();
    static void SetTitle(const std::string& title);
    // Qt's own texts in the language of the default locale (QLocale()) where a translation is
    // installed; the program's own texts stay in their Russian source in a Russian and in the C
    // locale, and are in the locale's built-in translation, else in English, in any other.
    void InstallTranslations();
    // Fills Qt's font database and looks up the family at that pixel size, and Qt's default
    // font, for Latin, Cyrillic and common characters, on a thread of its own, so that a window
    // built meanwhile finds most of its fonts' look-up done.
    void PrepareFont(const QString& family, int pixelSize);

    // Runs the event loop until the main window closes.
    int Run();
    // Handles events, waiting for them, until `woken` is found set, and clears it.
    static void ProcessMessagesUntil(std::atomic<bool>& woken);
    // Ends the wait for events of the event loop; may be called from any thread.
    static void WakeUp();

    // Runs an event handler; an IoError or other error escaping it is shown in the standard error
    // box, so no exception ever crosses Qt.
    static void HandleEvent(const std::function<void()>& handler);

private:
    std::jthread fontConfiguration_; // read while Qt connects to the display
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QTranslator> qtTexts_;
    std::unique_ptr<QTranslator> ownTexts_;
    std::jthread fontLookup_;
};

// The last component of the running program file's own path.
std::string ProgramFileName();

// The program file's name cut at its first dot, every letter after the first lower-cased.
std::string DefaultTitle(const std::string& programFileName);
