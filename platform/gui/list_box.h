#pragma once

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/name_list.h"

// Names kept as the file system's bytes, in a list shared with whoever else holds it; a QString
// is made from a name only to show it.
class NameListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const { return static_cast<int>(names_->size()); }
    // std::out_of_range for an index outside 0 .. Count() - 1.
    std::string_view Item(int index) const { return names_->at(static_cast<std::size_t>(index)); }
    const SharedNames& Names() const { return names_; }
    void Clear();
    // Adds the names after the last one, in one step; into an empty model they are shared as
    // they are, not copied.
    void Append(const SharedNames& names);
    // Replaces every name at once.
    void Assign(SharedNames names);

private:
    SharedNames names_ = NoNames();
    static SharedNames NoNames();
};

// Gives every item of a list the same height and, once set, the same width.
class ItemHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int ItemHeight() const { return height_; }
    void SetItemHeight(int height) { height_ = height; }
    // 0: each item's own width.
    int ItemWidth() const { return width_; }
    void SetItemWidth(int width) { width_ = width; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_ = 13;
    int width_ = 0;
};

// The width of names as a view shows them in a font, summed from the advances of their
// characters, each measured once; kerning makes a name's true width differ from it by a pixel or
// so. Each instance is used on one thread; any thread may make one.
class NameWidths {
public:
    explicit NameWidths(const QFont& font);
    int Estimate(std::string_view name);

private:
    QFontMetrics metrics_;
    std::vector<int> advances_; // by code point below 0x10000, -1 until measured
};

// The name that is widest by NameWidths' estimate; row -1 when there are none.
struct WidestName {
    int row = -1;
    int estimate = 0;
};
WidestName FindWidestName(const NameList& names, const QFont& font);
// The same given to `found` on the receiver's thread: at once for a list of up to
// NameListView::kNamesMeasuredAtOnce names, else no name at once and the widest once a thread of
// Qt's pool has found it (not at all if the receiver is gone by then).
void FindWidestName(QObject& receiver, SharedNames names, const QFont& font,
                    std::function<void(WidestName)> found);
// The width of an item that shows the widest name, laid out as the view lays it out, with a
// pixel to spare for what kerning changes in the name's estimate.
int WidestItemWidth(const QStyledItemDelegate& delegate, const QStyleOptionViewItem& option,
                    const QModelIndex& index, int estimate);

// A single-selection list over names, every item of the same height (ItemHeight); quick to
// fill with a million names and to read back. Names are never elided: every item is as wide as
// the widest name, and a list whose names do not fit scrolls sideways. The widest of many names
// is found on a thread of its own, so that filling the list costs the window's thread nothing of
// their number; until then an item is as wide as the first name.
class NameListView : public QListView {
    Q_OBJECT
public:
    explicit NameListView(QWidget* parent = nullptr);

    int Count() const { return model_.Count(); }
    std::string Item(int index) const { return std::string(model_.Item(index)); }
    // The names shown, as one list that nothing changes.
    const SharedNames& Names() const { return model_.Names(); }
    // The selected row, -1 when none.
    virtual int SelectedIndex() const;

    int ItemHeight() const { return delegate_.ItemHeight(); }
    void SetItemHeight(int height);

    // Lists of more names than this have their widest name found on a thread of its own.
    static constexpr int kNamesMeasuredAtOnce = 10000;
    // Rows laid out per turn of the event loop.
    static constexpr int kNamesLaidOutPerTurn = 10000;

protected:
    NameListModel& Model() { return model_; }
    // The items take the width of the widest name; called whenever the names change.
    void FitItemsToNames();
    // The keyboard reaching the list without a current item makes the first one current, not
    // selected, so that the style shows the focus on it.
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitItemsTo(WidestName widest);

    NameListModel model_;
    ItemHeightDelegate delegate_;
    unsigned fits_ = 0; // counts the fits begun, so that a superseded one is dropped
};

// TListBox: a plain list of names.
class TListBox : public NameListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    void Clear();
    // Adds the names after the last one, in one step; into an empty list they are shared as they
    // are, not copied.
    void Append(const SharedNames& names);
    // Selects the item and scrolls it into view; an index outside the list clears the selection.
    // Items selected in quick succession reach the screen together, at most SelectInterval after
    // the first of them, so that a run selecting one item per file does not repaint per file;
    // SelectedIndex() has the new selection at once.
    void SelectItem(int index);
    int SelectedIndex() const override;

    static constexpr int SelectInterval = 40; // milliseconds

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void ShowSelection();

    QTimer selectTimer_;
    int pendingSelection_ = -1;
};
