// The log pane: its lines as given, its look against a read-only plain text editor, selection by
// keyboard and mouse, copying, and what a screen reader reads of it.

#include "log_pane_helpers.h"
#include "platform/gui/log_lines.h"
#include "platform/gui/rich_edit.h"
#include "warnings.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleHints>
#include <QtTest>
#include <initializer_list>

namespace {

QAccessibleInterface& AccessibleOf(TRichEdit& log) {
    return *QAccessible::queryAccessibleInterface(&log);
}

QAccessibleTextInterface& TextOf(TRichEdit& log) {
    return *AccessibleOf(log).textInterface();
}

// A point of the view on the character at an offset of the log's text.
QPoint PointOn(TRichEdit& log, int offset) {
    return log.viewport()->mapFromGlobal(TextOf(log).characterRect(offset).center());
}

// A drag of the left button to a point of the view, which may lie outside it.
void DragTo(TRichEdit& log, QPoint point) {
    QMouseEvent move(QEvent::MouseMove, point, log.viewport()->mapToGlobal(point), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(log.viewport(), &move);
}

QString NumberedLine(int i) {
    return QString("%1.jpg <- IMG_%2 p%3.JPG")
        .arg(i, 6, 10, QChar('0'))
        .arg(i)
        .arg(QString(i % 7, u'q'));
}

} // namespace

class TestRichEdit : public QObject {
    Q_OBJECT

private slots:
    void init() { FailOnWarnings(); }

    // Latin-1 lines take a byte a character, others UTF-16; every line comes back as it went in,
    // and the offsets of the joined text find their lines, past many remembered starts.
    void LogLinesHoldEachLineAsGiven() {
        const QString kinds[] = {
            "",
            "000001.jpg <- a.jpg",
            QString::fromUtf8("000002.jpg <- caf\xC3\xA9 \xC3\xBF.jpg"),
            QString::fromUtf8("000003.jpg <- \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg"),
            QString::fromUtf8("000004.jpg <- \xF0\x9F\x98\x80.jpg"),
            QString(QChar(0xD800)) + "lone", // not valid UTF-16, kept as it is
            QString(300, u'x'),
        };
        LogLines lines;
        QStringList given;
        for (int i = 0; i < 200; ++i) {
            given << kinds[i % std::size(kinds)] + QString::number(i % 3 == 0 ? i : 0).left(i % 2);
            lines.Append(given.back());
        }
        QCOMPARE(lines.Count(), qsizetype(given.size()));
        qsizetype start = 0;
        for (qsizetype i = 0; i < lines.Count(); ++i) {
            QCOMPARE(lines.At(i), given[i]);
            QCOMPARE(lines.Length(i), given[i].size());
            QCOMPARE(lines.Start(i), start);
            for (qsizetype offset = start; offset <= start + given[i].size(); ++offset)
                QCOMPARE(lines.LineAt(offset), i);
            start += given[i].size() + 1;
        }
        QCOMPARE(lines.Start(lines.Count()), start);
        lines.Clear();
        QCOMPARE(lines.Count(), 0);
        lines.Append(u"again");
        QCOMPARE(lines.At(0), QString("again"));
        QCOMPARE(lines.LineAt(3), 0);
    }

    void RichEditIsAReadOnlyLogWithoutLimit() {
        TRichEdit log(nullptr);
        QVERIFY(log.focusPolicy() & Qt::TabFocus);
        QVERIFY(AccessibleOf(log).state().readOnly);
        QCOMPARE(log.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(log.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(log.LineCount(), 0);
        log.resize(200, 100);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));

        log.AppendLine("");
        log.AppendLine("000002.jpg <- a.jpg");
        log.AppendLine("000003.gif <- <b>C</b>.gif");
        const QStringList first{"", "000002.jpg <- a.jpg", "000003.gif <- <b>C</b>.gif"};
        QCOMPARE(log.Lines(), first);
        QCOMPARE(log.LineCount(), 3);

        // A name holding a line break makes two lines.
        log.AppendLine("000004 <- two\nlines");
        QCOMPARE(log.LineCount(), 5);
        QCOMPARE(log.Lines().mid(3), QStringList({"000004 <- two", "lines"}));

        // Well past the 64K characters of the original control; the view follows the end, also
        // when the lines widen the pane so that a horizontal scroll bar appears.
        const QString line = QString(200, u'x') + " <- " + QString(200, u'y');
        for (int i = 0; i < 500; ++i)
            log.AppendLine(line);
        QCOMPARE(log.LineCount(), 505);
        QCOMPARE(log.Lines().last(), line);
        QTRY_VERIFY(log.horizontalScrollBar()->isVisible());
        QTRY_VERIFY(log.verticalScrollBar()->maximum() > 400);
        QCOMPARE(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
        QVERIFY(log.horizontalScrollBar()->maximum() > 0);

        // Ctrl+A and Ctrl+C copy every line.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), log.Lines().join(u'\n'));

        // Typing changes nothing.
        QTest::keyClicks(&log, "abc");
        QCOMPARE(log.LineCount(), 505);
        QCOMPARE(QGuiApplication::clipboard()->text(), log.Lines().join(u'\n'));

        // A view scrolled back stays where it is.
        log.verticalScrollBar()->setValue(10);
        log.AppendLine("last");
        QVERIFY(testutils::WaitUntilShown(log));
        QCOMPARE(log.verticalScrollBar()->value(), 10);

        log.AppendLine("cleared before it is shown");
        log.Clear();
        QCOMPARE(log.LineCount(), 0);
        QCOMPARE(log.Lines(), QStringList());
        QCOMPARE(log.SelectedText(), QString());
        QCOMPARE(TextOf(log).characterCount(), 0);
        QCOMPARE(log.verticalScrollBar()->maximum(), 0);
        QTRY_VERIFY(!log.horizontalScrollBar()->isVisible());
    }

    // Lines reach the screen and the screen reader together, at most a flush interval late.
    void RichEditShowsAppendedLinesTogether() {
        TRichEdit log(nullptr);
        log.resize(200, 100);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        log.AppendLine("000001.jpg <- a.jpg");
        log.AppendLine("000002.jpg <- b.jpg");
        QCOMPARE(log.LineCount(), 2);
        QCOMPARE(TextOf(log).characterCount(), 0);
        QVERIFY(testutils::WaitUntilShown(log));
        QCOMPARE(TextOf(log).text(0, TextOf(log).characterCount()),
                 QString("000001.jpg <- a.jpg\n000002.jpg <- b.jpg"));
    }

    // Selection by keyboard from the caret, by double and triple click, copied with a line
    // break between lines; the context menu copies and selects all.
    void RichEditSelectsAndCopies() {
        TRichEdit log(nullptr);
        log.resize(300, 200);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        // Nothing to select in an empty pane.
        QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::keyClick(&log, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
        QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(log.SelectedText(), QString());
        // A character outside the basic plane moves as one.
        log.AppendLine(QString::fromUtf8("\xF0\x9F\x98\x80.jpg"));
        QVERIFY(testutils::WaitUntilShown(log));
        QTest::keyClick(&log, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&log, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(log.SelectedText(), QString::fromUtf8("\xF0\x9F\x98\x80"));
        log.Clear();
        log.AppendLine("000001.jpg <- a.jpg\n000002.txt <- b.txt");
        log.AppendLine("000003.gif <- C.gif");
        QVERIFY(testutils::WaitUntilShown(log));

        QTest::keyClick(&log, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&log, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&log, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(log.SelectedText(), QString("00"));
        QTest::keyClick(&log, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(log.SelectedText(), QString("000001.jpg <- a.jpg\n00"));
        QTest::keyClick(&log, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(log.SelectedText(), QString("000001.jpg <- a.jpg\n000002.txt <- b.txt\n"
                                             "000003.gif <- C.gif"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&log, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), log.SelectedText());

        const QPoint inWord = PointOn(log, 21); // the second character of the second line
        QTest::mouseDClick(log.viewport(), Qt::LeftButton, {}, inWord);
        QCOMPARE(log.SelectedText(), QString("000002"));
        QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, inWord);
        QCOMPARE(log.SelectedText(), QString("000002.txt <- b.txt\n"));
        // A click after that only places the caret.
        QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, inWord);
        QCOMPARE(log.SelectedText(), QString());
        QCOMPARE(TextOf(log).cursorPosition(), 21);

        // The menu: Copy only with a selection; Select All.
        std::unique_ptr<QMenu> menu(log.CreateContextMenu());
        QCOMPARE(menu->actions().size(), 3);
        QVERIFY(!menu->actions()[0]->isEnabled());
        menu->actions()[2]->trigger();
        QCOMPARE(log.SelectedText(), log.Lines().join(u'\n'));
        menu.reset(log.CreateContextMenu());
        QVERIFY(menu->actions()[0]->isEnabled());
        QGuiApplication::clipboard()->clear();
        menu->actions()[0]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), log.Lines().join(u'\n'));
    }

    // The keys move the caret as in a plain text editor; with Shift they select.
    void RichEditMovesTheCaretByKeys_data() {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("selected");
        const auto shift = [](Qt::Key key, Qt::KeyboardModifiers more = {}) {
            return QKeyCombination(Qt::ShiftModifier | more, key);
        };
        QTest::newRow("a word") << QList{shift(Qt::Key_Right, Qt::ControlModifier)} << "000001";
        QTest::newRow("to the line's end") << QList{shift(Qt::Key_End)} << "000001.jpg <- a.jpg";
        QTest::newRow("down past a short line keeps the column")
            << QList{QKeyCombination(Qt::Key_End), shift(Qt::Key_Down), shift(Qt::Key_Down)}
            << "\nb\n000003.jpg <- a.jpg";
        QTest::newRow("a page")
            << QList{shift(Qt::Key_PageDown)}
            << "000001.jpg <- a.jpg\nb\n000003.jpg <- a.jpg\n000004.txt <- d.txt\n";
        QTest::newRow("back a character across a line break")
            << QList{QKeyCombination(Qt::Key_Down), shift(Qt::Key_Left)} << "\n";
    }

    void RichEditMovesTheCaretByKeys() {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, selected);
        TRichEdit log(nullptr);
        // Room for four lines between the margins.
        log.resize(300, 2 * TRichEdit::DocumentMargin + 4 * log.fontMetrics().height() + 1 +
                            2 * log.frameWidth());
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        for (const char* line : {"000001.jpg <- a.jpg", "b", "000003.jpg <- a.jpg",
                                 "000004.txt <- d.txt", "000005.txt <- e.txt", "end"})
            log.AppendLine(line);
        QVERIFY(testutils::WaitUntilShown(log));
        QCOMPARE(log.verticalScrollBar()->pageStep(), 4);
        QTest::keyClick(&log, Qt::Key_Home, Qt::ControlModifier);
        for (const QKeyCombination key : keys)
            QTest::keyClick(&log, key.key(), key.keyboardModifiers());
        QCOMPARE(log.SelectedText(), selected);
    }

    // A drag selects; outside the view it scrolls toward the pointer; after a double click it
    // selects whole words.
    void RichEditSelectsByDragging() {
        TRichEdit log(nullptr);
        log.resize(300, 200);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        for (int i = 0; i < 100; ++i)
            log.AppendLine(NumberedLine(i));
        QVERIFY(testutils::WaitUntilShown(log));
        log.verticalScrollBar()->setValue(0);
        const int page = log.verticalScrollBar()->pageStep();

        QTest::mousePress(log.viewport(), Qt::LeftButton, {}, PointOn(log, 0) - QPoint(3, 0));
        DragTo(log, PointOn(log, 2) + QPoint(3, 0));
        QCOMPARE(log.SelectedText(), NumberedLine(0).left(3));
        DragTo(log, QPoint(100, log.viewport()->height() + 40));
        QTRY_VERIFY(log.verticalScrollBar()->value() > 3);
        QTest::mouseRelease(log.viewport(), Qt::LeftButton, {},
                            QPoint(100, log.viewport()->height() + 40));
        const int scrolled = log.verticalScrollBar()->value();
        // Were the scrolling still going, its next step would come at most 100 ms after the last
        // one, before a timer of 150 ms started now.
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy passed(&later, &QTimer::timeout);
        later.start(150);
        QVERIFY(passed.wait());
        QCOMPARE(log.verticalScrollBar()->value(), scrolled);
        const QStringList lines = log.SelectedText().split(u'\n');
        QCOMPARE(lines.first(), NumberedLine(0));
        QVERIFY(lines.size() > page + 3);

        // Word by word from the number of the first line to the word under the pointer.
        log.verticalScrollBar()->setValue(0);
        const int secondLine = int(NumberedLine(0).size()) + 1;
        QTest::mouseDClick(log.viewport(), Qt::LeftButton, {}, PointOn(log, 2));
        QCOMPARE(log.SelectedText(), QString("000000"));
        DragTo(log, PointOn(log, secondLine + 16)); // in "IMG_1"
        QTest::mouseRelease(log.viewport(), Qt::LeftButton, {}, PointOn(log, secondLine + 16));
        QCOMPARE(log.SelectedText(), NumberedLine(0) + "\n000001.jpg <- IMG_1");

        // A press on the selection keeps it, for a move to drag it away; a release without a
        // move places the caret.
        const QPoint onSelection = PointOn(log, 3) - QPoint(2, 0);
        // A press within the double-click interval of the double click would make a triple
        // click: only that much time makes the next press a press of its own.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 10);
        QTest::mousePress(log.viewport(), Qt::LeftButton, {}, onSelection);
        QCOMPARE(log.SelectedText(), NumberedLine(0) + "\n000001.jpg <- IMG_1");
        QTest::mouseRelease(log.viewport(), Qt::LeftButton, {}, onSelection);
        QCOMPARE(log.SelectedText(), QString());
        QCOMPARE(TextOf(log).cursorPosition(), 3);
    }

    // The pane draws what a read-only plain text editor of the same font and size draws, at the
    // end and at the top, with a selection, and its scroll bars have the same ranges.
    void RichEditLooksLikeAPlainTextEditor() {
        QPlainTextEdit plain;
        plain.setReadOnly(true);
        plain.setLineWrapMode(QPlainTextEdit::NoWrap);
        plain.setFocusPolicy(Qt::NoFocus);
        TRichEdit log(nullptr);
        log.setFocusPolicy(Qt::NoFocus);
        for (QWidget* pane : std::initializer_list<QWidget*>{&plain, &log}) {
            pane->setFont(QFont(pane->font().family(), 9));
            pane->resize(180, 120);
            pane->show();
            QVERIFY(QTest::qWaitForWindowExposed(pane));
        }
        QStringList lines;
        for (int i = 0; i < 40; ++i) {
            lines << NumberedLine(i);
            // Wider lines with a tab, kerned letters and Cyrillic, one of them on the last page.
            if (i % 10 == 8)
                lines.back() += QString::fromUtf8(" \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\tAV");
            if (i == 37) // a name in a right-to-left script makes a right-to-left line
                lines.back() = QString::fromUtf8("000037 <- \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.jpg");
            plain.appendPlainText(lines.back());
            log.AppendLine(lines.back());
        }
        QVERIFY(testutils::WaitUntilShown(log));
        QCOMPARE(log.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
        QCOMPARE(log.verticalScrollBar()->pageStep(), plain.verticalScrollBar()->pageStep());
        QCOMPARE(log.horizontalScrollBar()->maximum(), plain.horizontalScrollBar()->maximum());
        // A plain text editor stays a line short of the end when its horizontal bar appears.
        plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum());
        const auto same = [&](const char* where) {
            const QImage shown = log.grab().toImage();
            if (shown == plain.grab().toImage())
                return true;
            shown.save(QString("rich-edit-%1.png").arg(where));
            plain.grab().save(QString("plain-text-edit-%1.png").arg(where));
            qWarning("the pictures differ %s; both are saved beside the test", where);
            return false;
        };
        QVERIFY(same("at-the-end"));
        // From the third character of line 36 to the sixth of line 37, over the line break.
        const int from = int(lines.mid(0, 36).join(u'\n').size()) + 1 + 2;
        const int to = int(lines.mid(0, 37).join(u'\n').size()) + 1 + 5;
        QTextCursor cursor(plain.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        plain.setTextCursor(cursor);
        TextOf(log).setSelection(0, from, to);
        QCOMPARE(log.SelectedText(),
                 cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
        QVERIFY(same("selected"));
        for (QAbstractScrollArea* pane :
             std::initializer_list<QAbstractScrollArea*>{&plain, &log}) {
            pane->verticalScrollBar()->setValue(0);
            pane->horizontalScrollBar()->setValue(pane->horizontalScrollBar()->maximum());
        }
        QVERIFY(same("at-the-top-right"));
    }

    // What a screen reader reads: a read-only text named by its caption, its characters, words
    // and lines, the caret and the selection, and where each character is on the screen.
    void RichEditReadsToAScreenReader() {
        TRichEdit log(nullptr);
        log.setAccessibleName("Result");
        log.resize(300, 200);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        log.AppendLine("000001.jpg <- a b.jpg");
        log.AppendLine("");
        log.AppendLine("000003.gif <- " + emoji + ".gif");
        QVERIFY(testutils::WaitUntilShown(log));
        const QString text = "000001.jpg <- a b.jpg\n\n000003.gif <- " + emoji + ".gif";
        QAccessibleInterface& shown = AccessibleOf(log);
        QCOMPARE(shown.role(), QAccessible::EditableText);
        QCOMPARE(shown.text(QAccessible::Name), QString("Result"));
        QVERIFY(shown.state().readOnly);
        QVERIFY(shown.state().multiLine);
        QVERIFY(!shown.state().editable);
        QCOMPARE(shown.text(QAccessible::Value), text);
        QAccessibleTextInterface& reader = TextOf(log);
        QCOMPARE(reader.characterCount(), int(text.size()));
        QCOMPARE(reader.text(3, 26), text.mid(3, 23));

        const struct {
            int offset;
            QAccessible::TextBoundaryType boundary;
            QString before, at, after;
        } pieces[] = {
            {0, QAccessible::CharBoundary, "", "0", "0"},
            {21, QAccessible::CharBoundary, "g", "\n", "\n"},
            {37, QAccessible::CharBoundary, " ", emoji, "."},
            {38, QAccessible::CharBoundary, " ", emoji, "."},
            {2, QAccessible::WordBoundary, "", "000001", "."},
            // As a text view: a word of separators, a space or a line's end belongs to the word
            // before it.
            {16, QAccessible::WordBoundary, "a", "b", "."},
            {11, QAccessible::WordBoundary, "jpg", "<-", "a"},
            {13, QAccessible::WordBoundary, "jpg", "<-", "a"},
            {21, QAccessible::WordBoundary, ".", "jpg", ""},
            {5, QAccessible::LineBoundary, "", "000001.jpg <- a b.jpg", ""},
            {22, QAccessible::LineBoundary, "000001.jpg <- a b.jpg", "",
             "000003.gif <- " + emoji + ".gif"},
            {int(text.size()), QAccessible::LineBoundary, "", "000003.gif <- " + emoji + ".gif",
             ""},
            {9, QAccessible::NoBoundary, "", text, ""},
        };
        for (const auto& piece : pieces) {
            int start = 0;
            int end = 0;
            const QString where = QString("%1 at %2").arg(int(piece.boundary)).arg(piece.offset);
            QCOMPARE(reader.textAtOffset(piece.offset, piece.boundary, &start, &end), piece.at);
            QCOMPARE(text.mid(start, end - start), piece.at);
            QVERIFY2(reader.textBeforeOffset(piece.offset, piece.boundary, &start, &end) ==
                         piece.before,
                     qPrintable(where));
            QVERIFY2(reader.textAfterOffset(piece.offset, piece.boundary, &start, &end) ==
                         piece.after,
                     qPrintable(where));
        }

        // The attributes hold for a line without its line break, or for the line break alone;
        // -1 and the end stand for the last character.
        const struct {
            int offset, start, end;
        } runs[] = {{0, 0, 21},   {20, 0, 21},  {21, 21, 22}, {22, 22, 23},
                    {23, 23, 43}, {-1, 23, 43}, {43, 23, 43}, {44, -1, -1}};
        for (const auto& run : runs) {
            int start = 0;
            int end = 0;
            const QString attributes = reader.attributes(run.offset, &start, &end);
            QCOMPARE(std::pair(start, end), std::pair(run.start, run.end));
            QCOMPARE(attributes.contains("font-family:"), run.start >= 0);
        }

        // The caret and the selection, read and set.
        QTest::keyClick(&log, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(reader.cursorPosition(), int(text.size()));
        QCOMPARE(reader.selectionCount(), 0);
        reader.setSelection(0, 14, 17);
        QCOMPARE(log.SelectedText(), QString("a b"));
        int start = 0;
        int end = 0;
        reader.selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(14, 17));
        QCOMPARE(reader.cursorPosition(), 17);
        reader.removeSelection(0);
        QCOMPARE(reader.selectionCount(), 0);
        reader.setCursorPosition(3);
        QCOMPARE(reader.cursorPosition(), 3);

        // Each character's place on the screen leads back to it; beside the text, none.
        for (const int offset : {0, 1, 15, 23, 37, int(text.size()) - 1}) {
            const QRect place = reader.characterRect(offset);
            QVERIFY(place.width() > 0);
            QCOMPARE(place.height(), log.fontMetrics().height());
            QCOMPARE(reader.offsetAtPoint(place.center()), offset);
        }
        const QPoint pastTheEnd = reader.characterRect(20).center() + QPoint(40, 0);
        QCOMPARE(reader.offsetAtPoint(pastTheEnd), -1);
        QCOMPARE(reader.offsetAtPoint(log.viewport()->mapToGlobal(QPoint(5, 190))), -1);
    }
};

QTEST_MAIN(TestRichEdit)
#include "test_rich_edit.moc"
