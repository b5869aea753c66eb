#include "ui/main_window.h"

#include <QTimer>

#include "platform/gui/application.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/gauge.h"
#include "platform/gui/list_box.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "ui/about_box.h"
#include "ui/main_window_form.h"

TForm1::TForm1()
    : TForm(MainWindowForm(), Handlers(*this)),
      listF1_(Control<TFileListBox>("ListF1")), listF0_(Control<TListBox>("ListF0")),
      listF2_(Control<TRichEdit>("ListF2")), se1_(Control<TSpinEdit>("SE1")),
      se2_(Control<TSpinEdit>("SE2")), gauge1_(Control<TGauge>("Gauge1")) {}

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

void TForm1::SpeedButton1Click() {
    if (running_)
        return;
    struct RunScope {
        TForm1& form;
        explicit RunScope(TForm1& f) : form(f) { form.running_ = true; }
        ~RunScope() {
            form.running_ = false;
            if (form.closeRequested_)
                QTimer::singleShot(0, &form, &QWidget::close);
        }
    } scope(*this);
    RenumberFiles(*this);
}

void TForm1::SpeedButton2Click() {
    AboutBox->ShowModal();
}

Text TForm1::FileListDirectory() {
    return listF1_.Directory();
}

int TForm1::FileListCount() {
    return listF1_.Count();
}

Text TForm1::FileListItem(int index) {
    return listF1_.Item(index);
}

void TForm1::RereadFileList() {
    listF1_.Update();
}

void TForm1::ShowBrowsing() {
    listF0_.hide();
    listF1_.show();
}

void TForm1::ShowRunning() {
    listF0_.show();
    listF1_.hide();
}

void TForm1::ClearNames() {
    listF0_.Clear();
}

void TForm1::AppendName(const Text& name) {
    listF0_.Append(name);
}

void TForm1::SelectName(int index) {
    listF0_.SelectItem(index);
}

std::int32_t TForm1::Width() {
    return se2_.Value();
}

std::int32_t TForm1::FirstNumber() {
    return se1_.Value();
}

void TForm1::ClearLog() {
    listF2_.Clear();
}

void TForm1::AppendLog(const Text& line) {
    listF2_.AppendLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

void TForm1::SetGauge(int percent) {
    gauge1_.SetProgress(percent);
}

void TForm1::ShowMessage(const Text& text) {
    ShowPlainMessage(text);
}

bool TForm1::Confirm(const Text& text) {
    return ConfirmDialog(text);
}

void TForm1::ProcessMessages() {
    Application::ProcessMessages();
}
