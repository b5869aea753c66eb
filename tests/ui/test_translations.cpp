// The program's texts and Qt's own in the language of the locale: Russian, the source, in a
// Russian and in the C locale; English in any other. Qt's own texts (the log's menu,
// the buttons of a box) follow the locale, from the translations scripts/install-deps.sh
// installs.

#include "modal_helpers.h"
#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "warnings.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// The menu belongs to this function and is destroyed on return, so the texts are copied out first.
// Separators are skipped, and each text is cut at its first tab, after which a shortcut may stand:
// "&Copy\tCtrl+C" gives "&Copy". The mnemonic's ampersand is kept, so the table's texts must hold
// it too.
QStringList MenuTexts(TRichEdit& log) {
    const std::unique_ptr<QMenu> menu(log.CreateContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0);
    return texts;
}

} // namespace

// Each row sets a locale for the whole process, installs the translations for it and builds new
// windows, whose texts are then compared with the row. Nothing is restored between rows, as each
// sets its own locale; the C locale comes back once, at the end.
class TestTranslations : public QObject {
    Q_OBJECT

public:
    // Keeps a reference only, so the application must outlive the test; main() declares it first,
    // and it is therefore destroyed last.
    explicit TestTranslations(Application& application) : application_(application) {}

private slots:
    void init() { FailOnWarnings(); }

    void theWindowsTextsFollowTheLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("firstNumber");
        QTest::addColumn<QString>("widthMessage");
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QString>("copy");   // the log's menu, Qt's own
        QTest::addColumn<QString>("cancel"); // the confirmation's button, Qt's own
        const QString russian = "Переименование файлов каталога (файлам присваиваются новые "
                                "цифровые имена)";
        QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << russian
                                 << "1-й номер :"
                                 << "Укажите кол-во символов в имени файлов"
                                 << "Простой переименовальщик имен файлов"
                                 << "&Копировать"
                                 << "Отмена";
        // The two sources of text part here: the program's own stay Russian while Qt's are
        // English, so one check cannot stand in for the other.
        QTest::newRow("C") << QLocale::c() << russian << "1-й номер :"
                           << "Укажите кол-во символов в имени файлов"
                           << "Простой переименовальщик имен файлов"
                           << "&Copy"
                           << "Cancel";
        QTest::newRow("English")
            << QLocale(QLocale::English, QLocale::UnitedKingdom)
            << "Renaming the files of a folder (the files are given new numeric names)"
            << "1st number :"
            << "Give the number of characters in the file names"
            << "A simple renamer of file names"
            << "&Copy"
            << "Cancel";
        // Any other language reads the program's texts in English, Qt's own in its own.
        QTest::newRow("German")
            << QLocale(QLocale::German, QLocale::Germany)
            << "Renaming the files of a folder (the files are given new numeric names)"
            << "1st number :"
            << "Give the number of characters in the file names"
            << "A simple renamer of file names"
            << "&Kopieren"
            << "Abbrechen";
        QTest::newRow("French")
            << QLocale(QLocale::French, QLocale::France)
            << "Renaming the files of a folder (the files are given new numeric names)"
            << "1st number :"
            << "Give the number of characters in the file names"
            << "A simple renamer of file names"
            << "Cop&ier"
            << "Annuler";
    }

    void theWindowsTextsFollowTheLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, caption);
        QFETCH(QString, firstNumber);
        QFETCH(QString, widthMessage);
        QFETCH(QString, comments);
        QFETCH(QString, copy);
        QFETCH(QString, cancel);
        // The order matters: the default locale is set first, then the translations are installed,
        // and only then are the windows built, so that they take their texts from this row's
        // language.
        QLocale::setDefault(locale);
        application_.InstallTranslations();
        TAboutBox about;
        TForm1 form(about);
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(form.Control<QLabel>("Label1").text(), firstNumber);
        QCOMPARE(about.Control<QLabel>("Comments").text(), comments);
        QCOMPARE(about.windowTitle(), QString("About")); // English in every language
        // The menu has other entries too, so the row's text need only be among them.
        QVERIFY(MenuTexts(form.Control<TRichEdit>("ListF2")).contains(copy));

        QString cancelShown;
        // Called for each modal box that the clicks below open. It notes the text of a Cancel
        // button where the box has one, so a later box without it leaves the noted text alone, and
        // Escape then closes the box so that click() can return.
        ModalAnswerer answerer([&](QWidget& modal) {
            if (auto* box = qobject_cast<QMessageBox*>(&modal);
                box && box->button(QMessageBox::Cancel))
                cancelShown = box->button(QMessageBox::Cancel)->text();
            QTest::keyClick(&modal, Qt::Key_Escape);
        });
        form.Control<TSpeedButton>("SpeedButton1").click();
        // With the width emptied, the second click brings the message about the number of
        // characters instead of the confirmation.
        form.Control<TSpinEdit>("SE2").SetText("");
        form.Control<TSpeedButton>("SpeedButton1").click();
        // The count is checked before Seen() is indexed: QCOMPARE leaves the function when it
        // fails.
        QCOMPARE(answerer.Seen().size(), 2u);
        QCOMPARE(answerer.Seen()[0].caption, QString("Confirm"));
        QCOMPARE(cancelShown, cancel);
        QCOMPARE(answerer.Seen()[1].text, widthMessage);
    }

    void cleanupTestCase() {
        QLocale::setDefault(QLocale::c());
        application_.InstallTranslations();
    }

private:
    Application& application_;
};

int main(int argc, char** argv) {
    Application application(argc, argv);
    TestTranslations test(application);
    return QTest::qExec(&test, argc, argv);
}

#include "test_translations.moc"
