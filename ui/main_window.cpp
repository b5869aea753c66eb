/*
 * Starts a renaming run on one button click and shows the About box on the other. RenumberFiles
 * gets this window as its RenumberWindow and calls back into it for the file names, the two
 * numbers, the log, the gauge and the messages, which are passed on to controls of the form. Input
 * is still handled while the run is on the stack, so running_ turns away a second start and
 * closeRequested_ puts off a close. The run sleeps in WaitForWake until woken_ is set, at once by
 * Wake or gathered over a short time by WakeSoon.
 */
#include "ui/main_window.h"

#include "platform/gui/application.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/gauge.h"
#include "platform/gui/list_box.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "platform/sys/display_name.h"
#include "ui/about_box.h"
#include "ui/main_window_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

TForm1::TForm1(TAboutBox& aboutBox) : TForm1(&aboutBox) {}

TForm1::TForm1() : TForm1(nullptr) {}

// Handlers(*this) is evaluated before the TForm base exists. That works because its lambdas merely
// keep the reference and use it at a click. The control references are bound afterwards, by the
// names in MainWindowForm(), so renaming a control there means changing it here too.
TForm1::TForm1(TAboutBox* aboutBox)
    : TForm(MainWindowForm(), Handlers(*this)), aboutBox_(aboutBox),
      fileList_(Control<TFileListBox>("ListF1")), nameList_(Control<TListBox>("ListF0")),
      log_(Control<TRichEdit>("ListF2")), firstNumberEdit_(Control<TSpinEdit>("SE1")),
      widthEdit_(Control<TSpinEdit>("SE2")), gauge_(Control<TGauge>("Gauge1")),
      wakeSoon_(new QTimer(this)) {
    // Steps that come within this time of the first are taken with it: the window is woken at
    // most this often while a run goes on, and paints in between.
    wakeSoon_->setSingleShot(true);
    // In milliseconds: with a step every 0.5 ms, WakeSoon causes at most about 500 wakes a second
    // instead of 2000.
    wakeSoon_->setInterval(2);
    connect(wakeSoon_, &QTimer::timeout, this, [this] {
        // Lets the next WakeSoon start the timer again; while this stays true, further calls do
        // nothing.
        wakeSoonPending_.store(false);
        woken_.store(true);
    });
}

// Defined here because the header only forward-declares TAboutBox, and std::unique_ptr needs the
// complete type to delete it.
TForm1::~TForm1() = default;

// The keys are the onClick texts of the form description and must match them letter for letter.
// Static, since it runs before the base class is constructed.
EventHandlers TForm1::Handlers(TForm1& form) {
    return {{"SpeedButton1Click", [&form] { form.SpeedButton1Click(); }},
            {"SpeedButton2Click", [&form] { form.SpeedButton2Click(); }}};
}

// A close asked for during a run waits for the run's end.
bool TForm1::CloseQuery() {
    if (running_)
        closeRequested_ = true;
    return !running_;
}

bool TForm1::event(QEvent* event) {
    // The callback is empty until WatchModalWindows sets one, and calling an empty std::function
    // throws. The event goes on to TForm in either case.
    if (modalWindowsChanged_ &&
        (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked))
        modalWindowsChanged_(event->type() == QEvent::WindowBlocked);
    return TForm::event(event);
}

void TForm1::SpeedButton1Click() {
    // The run handles messages before it returns, so a second click can arrive inside the first
    // call; it is dropped here.
    if (running_)
        return;
    // The destructor ends the run on every way out of the click, an exception included, so the
    // button and the close box work again.
    struct RunScope {
        TForm1& form;
        explicit RunScope(TForm1& f) : form(f) { form.running_ = true; }
        ~RunScope() {
            form.running_ = false;
            // Queued rather than called directly: the close comes from the event loop after this
            // handler has returned, when running_ is already false and CloseQuery agrees.
            if (form.closeRequested_)
                QTimer::singleShot(0, &form, &QWidget::close);
        }
    } scope(*this);
    RenumberFiles(*this);
}

// The About box is built when it is first asked for, so that start-up does not pay for it.
void TForm1::SpeedButton2Click() {
    if (!aboutBox_) {
        // Kept for later presses instead of being made anew, which is how the box can reappear
        // where it was closed.
        ownAboutBox_ = std::make_unique<TAboutBox>();
        aboutBox_ = ownAboutBox_.get();
    }
    aboutBox_->ShowModal();
}

Text TForm1::FileListDirectory() {
    return fileList_.Directory();
}

SharedNames TForm1::FileListNames() {
    return fileList_.Names();
}

void TForm1::RereadFileList() {
    fileList_.Update();
}

SharedNames TForm1::FileListRunFiles() {
    return fileList_.RunFiles();
}

// ListF0 and ListF1 fill the same area of GroupBox1, so one of them has to be hidden. This is also
// the state the form description starts with.
void TForm1::ShowBrowsing() {
    nameList_.hide();
    fileList_.show();
}

void TForm1::ShowRunning() {
    nameList_.show();
    fileList_.hide();
}

void TForm1::ClearNames() {
    nameList_.Clear();
}

void TForm1::AppendNames(const SharedNames& names) {
    nameList_.Append(names);
}

void TForm1::SelectName(int index) {
    nameList_.SelectItem(index);
}

std::int32_t TForm1::Width() {
    return widthEdit_.Value();
}

std::int32_t TForm1::FirstNumber() {
    return firstNumberEdit_.Value();
}

void TForm1::ClearLog() {
    log_.Clear();
}

void TForm1::AppendLog(const Text& line) {
    // The length is passed along, so the text needs no terminating zero. Bytes that are not valid
    // UTF-8 show as replacement characters.
    log_.AppendLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

void TForm1::SetGauge(int percent) {
    gauge_.SetProgress(percent);
}

void TForm1::ShowWidthMessage() {
    // tr looks texts up under the class name TForm1, while those of the form description are
    // marked for the context Form1. A translation needs both.
    ShowPlainMessage(tr("Укажите кол-во символов в имени файлов").toStdString());
}

// The paths as every view shows names; the run keeps their bytes.
void TForm1::ShowCopyFailed(const Text& source, const Text& target) {
    // Both paths go into one arg call, which fills the places in a single pass. With two chained
    // calls, a source named "a%2.txt" would get the target's path put into the middle of its name.
    ShowPlainMessage(tr("Неудачное копирование файла : %1 -> %2")
                         .arg(QString::fromStdString(DisplayName(source)),
                              QString::fromStdString(DisplayName(target)))
                         .toStdString());
}

bool TForm1::ConfirmRun() {
    return ConfirmDialog(tr("Переименование файлов!  Вы уверены ?").toStdString());
}

void TForm1::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TForm1::WaitForWake() {
    Application::ProcessMessagesUntil(woken_);
}

void TForm1::Wake() {
    // Set before the loop is woken; the other way round, the loop could look at the flag too early
    // and go back to sleep.
    woken_.store(true);
    Application::WakeUp();
}

void TForm1::WakeSoon() {
    // Only the call that turns the flag from false to true queues a start, so three calls within
    // the interval give one wake. Starting a running timer restarts it, so without the flag a
    // steady stream of steps could put the wake off again and again. The start is queued because a
    // QTimer must be started on its own thread, whichever thread calls this.
    if (!wakeSoonPending_.exchange(true))
        QMetaObject::invokeMethod(wakeSoon_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void TForm1::WatchModalWindows(std::function<void(bool open)> changed) {
    // Replaces the callback set before; an empty function ends the watching.
    modalWindowsChanged_ = std::move(changed);
}
