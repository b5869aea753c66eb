#pragma once

#include "platform/sys/name_list.h"
#include "util/text.h"

#include <cstdint>
#include <functional>
#include <vector>

// What the renaming run reads from and writes to the main window, and nothing more.
class RenumberWindow {
public:
    virtual ~RenumberWindow() = default;

    // The file list (ListF1): its directory, its names as one list that nothing changes, and a
    // re-read of its directory, which raises IoError when the directory cannot be read.
    virtual Text FileListDirectory() = 0;
    virtual SharedNames FileListNames() = 0;
    virtual void RereadFileList() = 0;
    // The hidden names of renaming runs' own files (HiddenPrefix()) that the file list's last
    // read found in its directory; none before a first read.
    virtual SharedNames FileListRunFiles() = 0;

    // Browsing shows the file list and hides the name list (ListF0); running the other way round.
    virtual void ShowBrowsing() = 0;
    virtual void ShowRunning() = 0;

    // The name list ListF0; AppendNames adds all the names of a run in one step, and may keep
    // the list it is given rather than a copy.
    virtual void ClearNames() = 0;
    virtual void AppendNames(const SharedNames& names) = 0;
    virtual void SelectName(int index) = 0;

    // The values of the spin edits: SE2 is the width, SE1 the first number.
    virtual std::int32_t Width() = 0;
    virtual std::int32_t FirstNumber() = 0;

    // The log ListF2 and the gauge Gauge1.
    virtual void ClearLog() = 0;
    virtual void AppendLog(const Text& line) = 0;
    virtual void SetGauge(int percent) = 0;

    // The run's messages, in the window's language: the width is not above 0; a copy failed,
    // with the two paths as the run built them.
    virtual void ShowWidthMessage() = 0;
    virtual void ShowCopyFailed(const Text& source, const Text& target) = 0;
    // Asks whether to rename the files; true only when the user answered OK.
    virtual bool ConfirmRun() = 0;
    virtual void ProcessMessages() = 0;
    // Lets the event loop handle events, waiting for them, until a wake has come since the last
    // return, so that the run's steps reach the window without its thread ever polling for them.
    virtual void WaitForWake() = 0;
    // Ends WaitForWake at once, or within a few milliseconds for WakeSoon, so that steps that
    // come close together are taken together. Both may be called from any thread.
    virtual void Wake() = 0;
    virtual void WakeSoon() = 0;
    // From now on tells `changed` true when a modal window opens over the window and false once
    // none is left open, until it is called again; an empty function stops it. `changed` may be
    // called while the event loop runs in ProcessMessages.
    virtual void WatchModalWindows(std::function<void(bool open)> changed) = 0;
};

// The renaming run of the start button.
void RenumberFiles(RenumberWindow& window);
