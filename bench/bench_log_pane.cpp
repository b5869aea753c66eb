// The log pane as a run fills it: one line per file, then a turn of the event loop, with the
// pane on screen (offscreen), for 10,000, 100,000 and 1,000,000 lines (--quick: up to 100,000).
// Each filling runs in a process of its own (this program started again with --fill), once with
// the log pane and once with the pane it replaced, a read-only plain text editor taking each
// batch with one append, measured in the same run as the baseline. Per filling: the time per
// line until the last line is on screen, the longest turn of the event loop meanwhile (the
// window answers nothing for that long), the time to paint the full view at the end, and the
// process's resident memory and peak (VmRSS, VmHWM) above the empty pane, per line. Also the
// event loop's turns alone, and a plain text pane that takes and repaints every line at once
// (2,000 lines). A per-line time that does not grow with the count shows that appending does not
// depend on the length of the log.

#include "platform/gui/rich_edit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in KiB, such as VmRSS or VmHWM.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

QString LogLine(int i) {
    return QString("%1.jpg <- IMG_%2 holiday photo.JPG").arg(i, 6, 10, QChar('0')).arg(i);
}

// The log pane before this one: a read-only plain text editor, the lines of an interval
// appended together, the view kept at the end also when a scroll bar appears.
class PlainTextPane : public QPlainTextEdit {
public:
    PlainTextPane() {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setUndoRedoEnabled(false);
        flushTimer_.setSingleShot(true);
        flushTimer_.setInterval(TRichEdit::FlushInterval);
        connect(&flushTimer_, &QTimer::timeout, this, [this] {
            appendPlainText(QStringView(pending_).mid(1).toString());
            pending_.clear();
        });
        QScrollBar& lines = *verticalScrollBar();
        connect(&lines, &QScrollBar::valueChanged, this,
                [this, &lines](int value) { atEnd_ = value == lines.maximum(); });
        connect(&lines, &QScrollBar::rangeChanged, this, [this, &lines](int, int maximum) {
            if (atEnd_)
                lines.setValue(maximum);
        });
    }

    void AppendLine(const QString& line) {
        pending_ += u'\n';
        pending_ += line;
        if (!flushTimer_.isActive())
            flushTimer_.start();
    }

private:
    QString pending_;
    bool atEnd_ = true;
    QTimer flushTimer_;
};

// Whether a pane has painted its last line of a count.
class EndWatcher : public QObject {
public:
    EndWatcher(QAbstractScrollArea& pane, int count) : pane_(pane), count_(count) {
        pane.viewport()->installEventFilter(this);
    }
    bool shown = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QScrollBar& bar = *pane_.verticalScrollBar();
        if (event->type() == QEvent::Paint && bar.value() + bar.pageStep() >= count_)
            shown = true;
        return false;
    }

private:
    QAbstractScrollArea& pane_;
    int count_;
};

struct Filling {
    double secondsPerLine = 0;
    double longestTurn = 0;     // seconds
    double paint = 0;           // seconds for the full view
    double residentPerLine = 0; // bytes
    double peakPerLine = 0;     // bytes
};

// Fills a pane shown on its own, as a run does, and measures it.
template <typename Pane> Filling Fill(Pane& pane, int count) {
    pane.resize(200, 394);
    pane.show();
    QCoreApplication::processEvents();
    const long before = StatusKiB("VmRSS");
    EndWatcher watcher(pane, count);
    Filling filled;
    const auto start = Clock::now();
    // Turns that never wait, so that the longest is work the window does instead of answering.
    const auto turn = [&] {
        const auto from = Clock::now();
        QCoreApplication::processEvents();
        filled.longestTurn = std::max(filled.longestTurn, SecondsSince(from));
    };
    for (int i = 0; i < count; ++i) {
        pane.AppendLine(LogLine(i));
        turn();
    }
    while (!watcher.shown)
        turn();
    filled.secondsPerLine = SecondsSince(start) / count;
    filled.residentPerLine = (StatusKiB("VmRSS") - before) * 1024.0 / count;
    filled.peakPerLine = (StatusKiB("VmHWM") - before) * 1024.0 / count;
    constexpr int kPaints = 50;
    const auto painting = Clock::now();
    for (int i = 0; i < kPaints; ++i)
        pane.viewport()->repaint();
    filled.paint = SecondsSince(painting) / kPaints;
    return filled;
}

// The figures of one filling in a process of its own.
int FillAndPrint(const QString& pane, int count) {
    Filling filled;
    if (pane == "log") {
        TRichEdit log(nullptr);
        filled = Fill(log, count);
    } else {
        PlainTextPane plain;
        filled = Fill(plain, count);
    }
    std::printf("%.9f %.9f %.9f %.3f %.3f\n", filled.secondsPerLine, filled.longestTurn,
                filled.paint, filled.residentPerLine, filled.peakPerLine);
    return 0;
}

Filling FillElsewhere(const char* program, const char* pane, int count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(program), {"--fill", pane, QString::number(count)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "the filling of %d lines with the %s pane failed\n", count, pane);
        std::exit(1);
    }
    Filling filled;
    if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf %lf %lf",
                    &filled.secondsPerLine, &filled.longestTurn, &filled.paint,
                    &filled.residentPerLine, &filled.peakPerLine) != 5)
        std::exit(1);
    return filled;
}

// A plain text pane that takes and repaints every line at once.
double AppendLinesUnbatched(int count) {
    QPlainTextEdit pane;
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.setUndoRedoEnabled(false);
    pane.resize(200, 394);
    pane.show();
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

void PrintFilling(const char* name, const Filling& filled) {
    std::printf("  %-28s %9.2f %12.1f %9.2f %13.0f %13.0f\n", name, filled.secondsPerLine * 1e6,
                filled.longestTurn * 1e3, filled.paint * 1e3, filled.residentPerLine,
                filled.peakPerLine);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == "--fill")
        return FillAndPrint(arguments[2], arguments[3].toInt());
    const bool quick = arguments.contains("--quick");

    const double turns = EventLoopTurns(100000);
    const double unbatched = AppendLinesUnbatched(2000);
    std::printf("event loop turn alone:          %8.2f us per line\n", turns * 1e6);
    std::printf("plain pane, a repaint per line: %8.2f us per line (%.0fx the turn alone)\n\n",
                unbatched * 1e6, unbatched / turns);
    std::printf("  %-28s %9s %12s %9s %13s %13s\n", "", "us a line", "longest turn", "paint",
                "resident", "peak");
    std::printf("  %-28s %9s %12s %9s %13s %13s\n", "", "", "ms", "ms", "bytes a line",
                "bytes a line");
    std::vector<int> counts{10000, 100000};
    if (!quick)
        counts.push_back(1000000);
    Filling first;
    Filling last;
    for (const int count : counts) {
        const Filling log = FillElsewhere(argv[0], "log", count);
        const Filling plain = FillElsewhere(argv[0], "plain", count);
        std::printf("%d lines\n", count);
        PrintFilling("log pane", log);
        PrintFilling("plain text editor (before)", plain);
        std::printf("  %-28s %8.2fx %11.2fx %8.2fx %12.2fx %12.2fx\n", "log pane / before",
                    log.secondsPerLine / plain.secondsPerLine, log.longestTurn / plain.longestTurn,
                    log.paint / plain.paint, log.residentPerLine / plain.residentPerLine,
                    log.peakPerLine / plain.peakPerLine);
        std::printf("  %-28s %8.1fx\n", "log pane / the turn alone", log.secondsPerLine / turns);
        if (count == counts.front())
            first = log;
        last = log;
    }
    std::printf("\nlog pane's time a line, %d lines / %d lines: %.2f\n", counts.back(),
                counts.front(), last.secondsPerLine / first.secondsPerLine);
    return 0;
}
