#pragma once

#include "platform/sys/name_list.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <string>
#include <string_view>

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

// A single-selection list whose items all have one height (ItemHeight) and are as wide as the
// widest of them, so that none is elided and a list too narrow for them scrolls sideways. It is
// quick to fill with a million names: they are laid out a batch per turn of the event loop, and
// the widest of more than kNamesMeasuredAtOnce names is found on a thread of Qt's pool, so that
// filling the list costs the window's thread nothing of their number; until then an item is as
// wide as the first name.
class UniformListView : public QListView {
    Q_OBJECT
public:
    // The view owns the delegate.
    UniformListView(ItemHeightDelegate* delegate, QWidget* parent);

    int Count() const { return model()->rowCount(); }
    int ItemHeight() const { return delegate_.ItemHeight(); }
    void SetItemHeight(int height);

    static constexpr int kNamesMeasuredAtOnce = 10000;
    // Rows laid out per turn of the event loop.
    static constexpr int kNamesLaidOutPerTurn = 10000;

protected:
    // The names shown from row FirstNameRow() on; the rows before them are few, each measured.
    virtual const SharedNames& MeasuredNames() const = 0;
    virtual int FirstNameRow() const { return 0; }
    // The items take the width of the widest; called whenever the rows change.
    void FitItemsToNames();
    void changeEvent(QEvent* event) override;

private:
    // The width of the rows before the names and of the widest name's row; row -1: no name.
    void FitItemsTo(int widestRow, int estimate);

    ItemHeightDelegate& delegate_;
    unsigned fits_ = 0; // counts the fits begun, so that a superseded one is dropped
};

// A list over names, read back as they were given.
class NameListView : public UniformListView {
    Q_OBJECT
public:
    explicit NameListView(QWidget* parent = nullptr);

    std::string Item(int index) const { return std::string(model_.Item(index)); }
    // The names shown, as one list that nothing changes.
    const SharedNames& Names() const { return model_.Names(); }
    // The selected row, -1 when none.
    virtual int SelectedIndex() const;

protected:
    NameListModel& Model() { return model_; }
    const SharedNames& MeasuredNames() const override { return Names(); }
    // The keyboard reaching the list without a current item makes the first one current, not
    // selected, so that the style shows the focus on it.
    void focusInEvent(QFocusEvent* event) override;

private:
    NameListModel model_;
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
