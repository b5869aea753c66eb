#include "platform/gui/message_boxes.h"

#include "platform/gui/application.h"
#include "platform/gui/title_bar.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>

namespace {

// Breaks a paragraph into lines no wider than `width`: at spaces, which the break drops, and
// inside a word only where the word alone is wider than a line.
void BreakParagraph(const QString& paragraph, const QFontMetrics& metrics, int width,
                    QStringList& lines) {
    QString line;
    for (qsizetype pos = 0; pos < paragraph.size();) {
        qsizetype wordStart = pos;
        while (wordStart < paragraph.size() && paragraph[wordStart] == QLatin1Char(' '))
            ++wordStart;
        qsizetype wordEnd = wordStart;
        while (wordEnd < paragraph.size() && paragraph[wordEnd] != QLatin1Char(' '))
            ++wordEnd;
        const QString spaces = paragraph.mid(pos, wordStart - pos);
        QString word = paragraph.mid(wordStart, wordEnd - wordStart);
        pos = wordEnd;
        if (line.isEmpty() || metrics.horizontalAdvance(line + spaces + word) <= width) {
            line += spaces + word;
            if (metrics.horizontalAdvance(line) <= width)
                continue;
            word = line;
        } else {
            lines << line;
        }
        // The word begins a line: as many whole characters as fit go on each line.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
        qsizetype start = 0;
        qsizetype last = 0;
        for (qsizetype next = characters.toNextBoundary(); next != -1;
             next = characters.toNextBoundary()) {
            if (last > start && metrics.horizontalAdvance(word.mid(start, next - start)) > width) {
                lines << word.mid(start, last - start);
                start = last;
            }
            last = next;
        }
        line = word.mid(start);
    }
    lines << line;
}

// The text broken into lines no wider than half the screen's width.
QString WrappedText(const QString& text, const QFontMetrics& metrics, const QScreen& screen) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n')))
        BreakParagraph(paragraph, metrics, screen.geometry().width() / 2, lines);
    return lines.join(QLatin1Char('\n'));
}

// A message box without a parent, its text shown as it is, never read as markup, wrapped by
// MessageText; it is centred on the screen once it has its size.
class MessageBox : public QMessageBox {
public:
    MessageBox(const char* objectName, QMessageBox::Icon icon, const std::string& caption,
               const std::string& text) {
        setObjectName(objectName);
        setIcon(icon);
        setWindowTitle(QString::fromStdString(caption));
        setTextFormat(Qt::PlainText);
        setText(QString::fromStdString(text));
        // Qt's own label stays for text() and the copy shortcut; a label of the same font shows
        // the text wrapped, and a screen reader reads it as it is.
        auto* label = findChild<QLabel*>("qt_msgbox_label");
        auto* shown = new QLabel(this);
        shown->setObjectName("MessageText");
        shown->setFont(label->font());
        shown->setTextFormat(Qt::PlainText);
        shown->setText(WrappedText(QMessageBox::text(), shown->fontMetrics(), *screen()));
        shown->setAccessibleName(QMessageBox::text());
        shown->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        delete layout()->replaceWidget(label, shown);
        label->hide();
        if (DrawsOwnTitleBars())
            new TitleBar(*this);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QRect screenArea = screen()->availableGeometry();
        QRect area = frameGeometry();
        area.moveCenter(screenArea.center());
        move(area.topLeft());
    }
};

// Escape presses the only button, or Cancel where there is one, as QMessageBox does of itself.
void ShowOkBox(const char* objectName, QMessageBox::Icon icon, const std::string& text) {
    MessageBox box(objectName, icon, Application::Title(), text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void ShowPlainMessage(const std::string& text) {
    ShowOkBox(kPlainMessageName, QMessageBox::NoIcon, text);
}

bool ConfirmDialog(const std::string& text) {
    MessageBox box(kConfirmDialogName, QMessageBox::Question, "Confirm", text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(ok);
    box.exec();
    return box.clickedButton() == ok;
}

void ShowErrorBox(const std::string& text) {
    ShowOkBox(kErrorBoxName, QMessageBox::Critical, text);
}
