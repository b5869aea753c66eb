// The log pane beside the stock read-only QPlainTextEdit it stands in for, holding the same
// lines in the same font, so that the end-to-end tests can ask a screen reader's questions of
// both and compare the answers. The lines are those of the environment's TEXT_VIEWS_LINES.

#include "platform/gui/rich_edit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Text views");
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    window.setFont(font);
    auto* layout = new QHBoxLayout(&window);
    auto* reference = new QPlainTextEdit(&window);
    reference->setReadOnly(true);
    // The log pane has a caret and selects by keyboard too.
    reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reference->setLineWrapMode(QPlainTextEdit::NoWrap);
    reference->setAccessibleName("Reference");
    auto* log = new TRichEdit(&window);
    log->setAccessibleName("Log");
    const QStringList lines = qEnvironmentVariable("TEXT_VIEWS_LINES").split(u'\n');
    reference->setPlainText(lines.join(u'\n'));
    for (const QString& line : lines)
        log->AppendLine(line);
    layout->addWidget(reference);
    layout->addWidget(log);
    window.resize(600, 300);
    window.show();
    return QApplication::exec();
}
