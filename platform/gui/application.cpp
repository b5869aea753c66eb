#include "platform/gui/application.h"

#include "platform/gui/message_boxes.h"

#include <QApplication>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

std::optional<std::string>& TitleSetting() {
    static std::optional<std::string> title;
    return title;
}

} // namespace

std::string ProgramFileName() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.filename().string();
}

// Qt 6 takes 8-bit text on Linux as UTF-8; this layer converts with QString::fromUtf8 and
// toUtf8 throughout, so no codec needs setting. The event loop ends when the last window that
// is not hidden closes: the main window, since every other window is modal over it.
Application::Application(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv)) {
    QApplication::setQuitOnLastWindowClosed(true);
}

Application::~Application() = default;

std::string Application::Title() {
    const std::optional<std::string>& title = TitleSetting();
    return title ? *title : DefaultTitle(ProgramFileName());
}

void Application::SetTitle(const std::string& title) {
    TitleSetting() = title;
}

void Application::SetIcon(const QIcon& icon) {
    QApplication::setWindowIcon(icon);
}

int Application::Run() {
    return QApplication::exec();
}

void Application::ProcessMessages() {
    QCoreApplication::processEvents();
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
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    if (text.isEmpty())
        return {};
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first) + text.mid(first).toLower()).toStdString();
}
