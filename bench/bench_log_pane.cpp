// The log pane as a run fills it: one line per file, then a turn of the event loop, with the
// pane on screen (offscreen). Figures per line for 10,000 and 100,000 lines, against baselines
// measured in the same run: the same turns of the event loop without appending, and a plain
// text pane that takes and repaints every line at once (2,000 lines). Each figure runs until the
// last line is on screen. A per-line cost that does not grow from 10,000 to
// 100,000 lines shows that appending does not depend on the length of the log.

#include "platform/gui/rich_edit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's resident memory in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

QString LogLine(int i) {
    return QString("%1.jpg <- IMG_%2 holiday photo.JPG").arg(i, 6, 10, QChar('0')).arg(i);
}

// Whether the pane has painted its last line of a count.
class EndWatcher : public QObject {
public:
    EndWatcher(TRichEdit& log, int count) : log_(log), count_(count) {
        log.viewport()->installEventFilter(this);
    }
    bool shown = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QScrollBar& bar = *log_.verticalScrollBar();
        if (event->type() == QEvent::Paint && bar.value() + bar.pageStep() >= count_)
            shown = true;
        return false;
    }

private:
    TRichEdit& log_;
    int count_;
};

// Seconds per line, until the last line is on screen.
double AppendLines(TRichEdit& log, int count) {
    log.Clear();
    QCoreApplication::processEvents();
    EndWatcher watcher(log, count);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        log.AppendLine(LogLine(i));
        QCoreApplication::processEvents();
    }
    while (!watcher.shown)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return SecondsSince(start) / count;
}

// The same with a plain text pane that takes every line at once.
double AppendLinesUnbatched(QPlainTextEdit& pane, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        pane.appendPlainText(LogLine(i));
        QCoreApplication::processEvents();
    }
    return SecondsSince(start) / count;
}

double EventLoopTurns(int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const QString line = LogLine(i);
        QCoreApplication::processEvents();
    }
    return SecondsSince(start) / count;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRichEdit log(nullptr);
    log.resize(200, 394);
    log.show();

    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.setUndoRedoEnabled(false);
    plain.resize(log.size());
    plain.show();
    const double unbatched = AppendLinesUnbatched(plain, 2000);
    plain.hide();

    const double turns = EventLoopTurns(100000);
    const double small = AppendLines(log, 10000);
    log.Clear();
    QCoreApplication::processEvents();
    const long before = ResidentKiB();
    const double large = AppendLines(log, 100000);
    const long after = ResidentKiB();
    std::printf("event loop turn alone:          %8.2f us per line\n", turns * 1e6);
    std::printf("append + turn, 10,000 lines:    %8.2f us per line (%.1fx the turn alone)\n",
                small * 1e6, small / turns);
    std::printf("append + turn, 100,000 lines:   %8.2f us per line (%.1fx the turn alone)\n",
                large * 1e6, large / turns);
    std::printf("per-line cost 100,000 / 10,000: %8.2f\n", large / small);
    std::printf("plain pane, a repaint per line: %8.2f us per line (%.0fx the log pane)\n",
                unbatched * 1e6, unbatched / large);
    std::printf("lines held: %d, resident memory %.1f MiB more than empty (%.0f bytes per line)\n",
                log.LineCount(), (after - before) / 1024.0, (after - before) * 1024.0 / 100000);
    return 0;
}
