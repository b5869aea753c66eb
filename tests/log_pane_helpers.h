#pragma once

// Waiting for what is appended to the log pane to reach the screen.

#include "platform/gui/rich_edit.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QCoreApplication>
#include <QTest>

namespace testutils {

// Whether the pane shows, and reads to a screen reader, every line appended: lines appended in
// quick succession reach the screen together a moment later.
inline bool ShowsEveryLine(TRichEdit& log) {
    return QAccessible::queryAccessibleInterface(&log)->textInterface()->characterCount() ==
           log.Lines().join(u'\n').size();
}

// Lets the event loop run until the pane shows every line appended, then delivers the events that
// posted (the scroll bars' layout); false when it still does not show them after 5 s.
inline bool WaitUntilShown(TRichEdit& log) {
    if (!QTest::qWaitFor([&] { return ShowsEveryLine(log); }))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

} // namespace testutils
