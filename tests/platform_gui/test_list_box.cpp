#include "platform/gui/list_box.h"
#include "warnings.h"

#include <QScrollBar>
#include <QTest>
#include <utility>

namespace {

// A template, so that it accepts iterators over strings as well as over string views. An empty
// range gives an empty list, not a null pointer.
template <typename Iterator> SharedNames Shared(Iterator begin, Iterator end) {
    auto names = std::make_shared<NameList>();
    for (; begin != end; ++begin)
        names->push_back(*begin);
    return names;
}

SharedNames Shared(std::initializer_list<std::string_view> names) {
    return Shared(names.begin(), names.end());
}

} // namespace

// The plain list: filled in steps of many names, read back byte for byte, one item selected.
class TestListBox : public QObject {
    Q_OBJECT
private slots:
    void init() { FailOnWarnings(); }
    void holdsAHundredThousandNamesAppendedInTwoSteps() {
        TListBox list;
        list.resize(200, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        std::vector<std::string> names;
        for (int i = 0; i < 100000; ++i)
            names.push_back(std::to_string(i) + (i % 1000 == 0 ? "\xff .jpg " : ".jpg"));
        const SharedNames first = Shared(names.begin(), names.begin() + 60000);
        list.Append(first);
        // The first step is shared as it is, the others join it.
        QCOMPARE(list.Names(), first);
        list.Append(Shared({}));
        list.Append(Shared(names.begin() + 60000, names.end()));
        QCOMPARE(list.model()->rowCount(), 100000);
        QCOMPARE(list.Item(60001), std::string("60001.jpg"));
        QCOMPARE(list.Count(), 100000);
        QCOMPARE(list.Item(0), std::string("0\xff .jpg "));
        QCOMPARE(list.Item(99999), std::string("99999.jpg"));
        // Kept as bytes, shown with escapes.
        QCOMPARE(list.model()->index(0, 0).data().toString(), QString("'0'$'\\xff'' .jpg '"));

        QCOMPARE(list.SelectedIndex(), -1);
        list.SelectItem(99999);
        QCOMPARE(list.SelectedIndex(), 99999);
        const QModelIndex last = list.model()->index(99999, 0);
        QTRY_VERIFY(list.viewport()->rect().contains(list.visualRect(last).center()));
        // The highlight leaves the keyboard's current item, whose moves a screen reader hears as
        // moves of the focus, where it was; the keyboard reaching the list finds it current.
        QVERIFY(!list.currentIndex().isValid());
        list.SelectItem(3);
        QCOMPARE(list.SelectedIndex(), 3);
        QApplication::setActiveWindow(&list);
        list.clearFocus();
        list.setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(list.currentIndex().row(), 3);
        QCOMPARE(list.SelectedIndex(), 3);
        list.SelectItem(100000);
        QCOMPARE(list.SelectedIndex(), -1);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Item(100000));

        list.Clear();
        QCOMPARE(list.Count(), 0);
        list.Append(Shared({"a"}));
        QCOMPARE(list.Item(0), std::string("a"));
    }

    void everyItemHasTheItemHeight() {
        TListBox list;
        list.Append(Shared({"a", "b"}));
        // Set after the names are in, so the height has to reach items that already exist.
        list.SetItemHeight(13);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.ItemHeight(), 13);
        QCOMPARE(list.visualRect(list.model()->index(1, 0)).height(), 13);
        // The second row starts exactly where the first ends, so there is no spacing between rows.
        QCOMPARE(list.visualRect(list.model()->index(1, 0)).top(), 13);
        QVERIFY(list.focusPolicy() & Qt::TabFocus);
    }

    // A long name anywhere in the list, Latin, Cyrillic or escaped, shows whole: every item is as
    // wide as the widest name's text, and the list scrolls sideways to its end.
    // Many names have the widest of them found beside the window, which the list then takes.
    void namesAreNeverElided_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("longName");
        const QString latin = "IMG_20231224_153012 a long holiday photo name.jpg";
        const QString cyrillic = "Фотография с очень длинным названием из отпуска.jpg";
        const QString escaped = "a long name\nwith a line feed in it, shown escaped.jpg";
        for (const auto& [name, text] : {std::pair{"latin", latin}, std::pair{"cyrillic", cyrillic},
                                         std::pair{"escaped", escaped}})
            for (const int at : {0, 5, 49})
                QTest::addRow("%s at %d", name, at) << 50 << at << text;
        const int many = NameListView::kNamesMeasuredAtOnce + 1;
        for (const int at : {0, many - 1})
            QTest::addRow("cyrillic at %d of %d", at, many) << many << at << cyrillic;
    }

    void namesAreNeverElided() {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(QString, longName);
        TListBox list;
        list.resize(120, 100);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        std::vector<std::string> names;
        // All other names are short numbers, so the long one is certainly the widest, wherever it
        // stands.
        for (int i = 0; i < count; ++i)
            names.push_back(i == at ? longName.toStdString() : std::to_string(i) + ".jpg");
        list.Append(Shared(names.begin(), names.end()));
        QCOMPARE(list.textElideMode(), Qt::ElideNone);
        // The width is measured on the displayed text, because escaping makes a name with a line
        // feed longer than its bytes.
        const QString shown = list.model()->index(at, 0).data().toString();
        const int textWidth = list.fontMetrics().horizontalAdvance(shown);
        // The first and last rows must be as wide as the long one, even when they hold a short
        // name. A row may repeat here when the long name is at an end.
        for (int row : {0, at, count - 1})
            QTRY_VERIFY(list.visualRect(list.model()->index(row, 0)).width() > textWidth);
        QTRY_VERIFY(list.horizontalScrollBar()->isVisible());
        // The largest scroll offset plus the visible width is the farthest point scrolling can
        // reach, and it must lie beyond the end of the text.
        QVERIFY(list.horizontalScrollBar()->maximum() + list.viewport()->width() > textWidth);
    }
};

QTEST_MAIN(TestListBox)
#include "test_list_box.moc"
