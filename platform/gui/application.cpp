#include "platform/gui/application.h"

#include "platform/gui/message_boxes.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <exception>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <optional>
#include <system_error>

namespace {

std::optional<std::string>& TitleSetting() {
    static std::optional<std::string> title;
    return title;
}

// The window a modal window belongs to: the active window, else the first other window shown.
QWindow* OwnerOf(const QWindow& modal) {
    QWidget* active = QApplication::activeWindow();
    if (active && active->windowHandle() != &modal && active->isVisible())
        return active->windowHandle();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowHandle() != &modal && window->isVisible() &&
            (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            return window->windowHandle();
    return nullptr;
}

// Makes every modal window a dialog of the window it belongs to, so that the window manager
// keeps it above that window and minimises the two together. The owner is set just before the
// window is mapped, once its widget has been placed: a message box stays in the middle of the
// screen instead of moving over its owner.
class ModalOwner : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Show && window && window->isTopLevel() &&
            window->modality() != Qt::NonModal && !window->transientParent())
            window->setTransientParent(OwnerOf(*window));
        return false;
    }
};

} // namespace

std::string ProgramFileName() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.filename().string();
}

// Qt 6 takes 8-bit text on Linux as UTF-8; this layer converts with QString::fromUtf8 and
// toUtf8 throughout, so no codec needs setting. The event loop ends when the last window that
// is not hidden closes: the main window, since every other window is modal over it.
//
// Fontconfig's reading of its configuration files, the largest part of the first text's cost,
// runs on a thread of its own while Qt loads its plugins and connects to the display; the first
// font Qt then looks up finds it done.
Application::Application(int& argc, char** argv)
    : fontConfiguration_([] { FcInit(); }), app_(std::make_unique<QApplication>(argc, argv)) {
    fontConfiguration_.join();
    QApplication::setQuitOnLastWindowClosed(true);
    app_->installEventFilter(new ModalOwner(app_.get()));
}

Application::~Application() = default;

std::string Application::Title() {
    const std::optional<std::string>& title = TitleSetting();
    return title ? *title : DefaultTitle(ProgramFileName());
}

void Application::SetTitle(const std::string& title) {
    TitleSetting() = title;
}

void Application::InstallTranslations() {
    for (const auto& translator : {qtTexts_.get(), ownTexts_.get()})
        if (translator)
            QCoreApplication::removeTranslator(translator);
    qtTexts_ = std::make_unique<QTranslator>();
    if (qtTexts_->load(QLocale(), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts_.get());
    // The language the user reads first: Russian and C keep the Russian source texts; any other
    // has the program's texts in its own translation where there is one, else in English.
    const QLocale::Language language = QLocale(QLocale().uiLanguages().value(0)).language();
    if (language == QLocale::Russian || language == QLocale::C)
        return;
    ownTexts_ = std::make_unique<QTranslator>();
    if (ownTexts_->load(QLocale(), "zembrin", "_", ":/i18n") ||
        ownTexts_->load(QLocale(QLocale::English), "zembrin", "_", ":/i18n"))
        QCoreApplication::installTranslator(ownTexts_.get());
}

void Application::PrepareFont(const QString& family, int pixelSize) {
    fontLookup_ = std::jthread([family, pixelSize] {
        QFont font = QGuiApplication::font();
        font.setFamily(family);
        font.setPixelSize(pixelSize);
        // Qt's own default font too: some controls measure with it before they take theirs.
        for (const QFont& measured : {font, QGuiApplication::font()})
            for (const char16_t* text : {u"0", u"A", u"\u0430"})
                QFontMetrics(measured).horizontalAdvance(QString::fromUtf16(text));
    });
}

// What start-up allocated and freed again, on every thread, goes back to the system.
int Application::Run() {
    QTimer::singleShot(0, [] { malloc_trim(0); });
    return QApplication::exec();
}

void Application::ProcessMessagesUntil(std::atomic<bool>& woken) {
    while (!woken.exchange(false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Application::WakeUp() {
    if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher())
        dispatcher->wakeUp();
}

void Application::HandleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    } catch (...) {
        ShowErrorBox("Unknown error");
    }
}

std::string DefaultTitle(const std::string& programFileName) {
    const std::string name = programFileName.substr(0, programFileName.find('.'));
    const QString text = QString::fromUtf8(name);
    if (text.isEmpty())
        return {};
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first) + text.mid(first).toLower()).toStdString();
}
