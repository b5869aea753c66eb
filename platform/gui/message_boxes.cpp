#include "platform/gui/message_boxes.h"

#include "platform/gui/application.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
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

// The text of a box, wrapped at half the screen's width.
class MessageText : public QWidget {
public:
    MessageText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        int width = 0;
        const QStringList lines = Lines();
        for (const QString& line : lines)
            width = qMax(width, metrics.horizontalAdvance(line));
        return {width, int(lines.size()) * metrics.lineSpacing()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics = fontMetrics();
        int baseline = metrics.ascent();
        for (const QString& line : Lines()) {
            painter.drawText(0, baseline, line);
            baseline += metrics.lineSpacing();
        }
    }

private:
    QStringList Lines() const {
        QStringList lines;
        for (const QString& paragraph : text_.split(QLatin1Char('\n')))
            BreakParagraph(paragraph, fontMetrics(), screen()->geometry().width() / 2, lines);
        return lines;
    }

    QString text_;
};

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
        // Qt's own label stays for text() and the copy shortcut; the wrapped text is shown.
        auto* label = findChild<QLabel*>("qt_msgbox_label");
        auto* shown = new MessageText(QMessageBox::text(), this);
        shown->setObjectName("MessageText");
        shown->setFont(label->font());
        delete layout()->replaceWidget(label, shown);
        label->hide();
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

void ShowOkBox(const char* objectName, QMessageBox::Icon icon, const std::string& text) {
    MessageBox box(objectName, icon, Application::Title(), text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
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
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void ShowErrorBox(const std::string& text) {
    ShowOkBox(kErrorBoxName, QMessageBox::Critical, text);
}
