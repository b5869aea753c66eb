#pragma once

#include "platform/gui/form.h"
#include "rename/renumber_files.h"

#include <atomic>
#include <memory>

class QTimer;
class TAboutBox;
class TFileListBox;
class TGauge;
class TListBox;
class TRichEdit;
class TSpinEdit;

// The main window: the source pane, the middle column with the spin edits, the start button and
// the gauge, and the result pane. It is the window the renaming run works on; its About button
// shows the About box it is given, which must outlive it, or else one of its own, made when the
// button is first pressed.
class TForm1 : public TForm, private RenumberWindow {
    Q_OBJECT
public:
    explicit TForm1(TAboutBox& aboutBox);
    TForm1();
    ~TForm1() override;

protected:
    bool CloseQuery() override;
    // A modal window opening over this one, or the last of them closing, is told to the run.
    bool event(QEvent* event) override;

private:
    explicit TForm1(TAboutBox* aboutBox);
    static EventHandlers Handlers(TForm1& form);
    void SpeedButton1Click();
    void SpeedButton2Click();

    Text FileListDirectory() override;
    SharedNames FileListNames() override;
    void RereadFileList() override;
    SharedNames FileListRunFiles() override;
    void ShowBrowsing() override;
    void ShowRunning() override;
    void ClearNames() override;
    void AppendNames(const SharedNames& names) override;
    void SelectName(int index) override;
    std::int32_t Width() override;
    std::int32_t FirstNumber() override;
    void ClearLog() override;
    void AppendLog(const Text& line) override;
    void SetGauge(int percent) override;
    void ShowWidthMessage() override;
    void ShowCopyFailed(const Text& source, const Text& target) override;
    bool ConfirmRun() override;
    void ProcessMessages() override;
    void WaitForWake() override;
    void Wake() override;
    void WakeSoon() override;
    void WatchModalWindows(std::function<void(bool open)> changed) override;

    TAboutBox* aboutBox_;
    std::unique_ptr<TAboutBox> ownAboutBox_;
    TFileListBox& fileList_;     // ListF1
    TListBox& nameList_;         // ListF0: the names of a run, shown in the file list's place
    TRichEdit& log_;             // ListF2
    TSpinEdit& firstNumberEdit_; // SE1
    TSpinEdit& widthEdit_;       // SE2
    TGauge& gauge_;              // Gauge1
    std::function<void(bool open)> modalWindowsChanged_;
    std::atomic<bool> woken_{false};
    std::atomic<bool> wakeSoonPending_{false};
    QTimer* wakeSoon_;
    bool running_ = false;
    bool closeRequested_ = false;
};
