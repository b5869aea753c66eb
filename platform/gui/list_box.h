#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <string>
#include <string_view>
#include <vector>

// Names kept as the file system's bytes; a QString is made from a name only to show it.
class NameListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const { return static_cast<int>(names_.size()); }
    // std::out_of_range for an index outside 0 .. Count() - 1.
    const std::string& Item(int index) const { return names_.at(static_cast<std::size_t>(index)); }
    void Clear();
    // Adds the names after the last one, in one step.
    void Append(const std::vector<std::string>& names);
    // Replaces every name at once.
    void Assign(std::vector<std::string> names);

private:
    std::vector<std::string> names_;
};

// Gives every item of a list the same height.
class ItemHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int ItemHeight() const { return height_; }
    void SetItemHeight(int height) { height_ = height; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_ = 13;
};

// A single-selection list over names, every item of the same height (ItemHeight); quick to
// fill with a hundred thousand names and to read back.
class NameListView : public QListView {
    Q_OBJECT
public:
    explicit NameListView(QWidget* parent = nullptr);

    int Count() const { return model_.Count(); }
    const std::string& Item(int index) const { return model_.Item(index); }
    // The selected row, -1 when none.
    virtual int SelectedIndex() const;

    int ItemHeight() const { return delegate_.ItemHeight(); }
    void SetItemHeight(int height);

protected:
    NameListModel& Names() { return model_; }
    // The keyboard reaching the list without a current item makes the first one current, not
    // selected, so that the style shows the focus on it.
    void focusInEvent(QFocusEvent* event) override;

private:
    NameListModel model_;
    ItemHeightDelegate delegate_;
};

// TListBox: a plain list of names.
class TListBox : public NameListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    void Clear();
    // Adds the names after the last one, in one step.
    void Append(const std::vector<std::string>& names);
    // Selects the item and scrolls it into view; an index outside the list clears the selection.
    // Items selected in quick succession reach the screen together, at most SelectInterval after
    // the first of them, so that a run selecting one item per file does not repaint per file;
    // SelectedIndex() has the new selection at once.
    void SelectItem(int index);
    int SelectedIndex() const override;

    static constexpr int SelectInterval = 40; // milliseconds

private:
    void ShowSelection();

    QTimer selectTimer_;
    int pendingSelection_ = -1;
};
