#include "platform/gui/list_box.h"

#include "platform/gui/displayed_name.h"

#include <QFocusEvent>

int NameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count())
        return {};
    return DisplayedName(names_[static_cast<std::size_t>(index.row())]);
}

void NameListModel::Clear() {
    beginResetModel();
    names_.clear();
    endResetModel();
}

void NameListModel::Append(const std::vector<std::string>& names) {
    if (names.empty())
        return;
    beginInsertRows({}, Count(), Count() + static_cast<int>(names.size()) - 1);
    names_.insert(names_.end(), names.begin(), names.end());
    endInsertRows();
}

void NameListModel::Assign(std::vector<std::string> names) {
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

QSize ItemHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
}

NameListView::NameListView(QWidget* parent) : QListView(parent) {
    setModel(&model_);
    setItemDelegate(&delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
}

int NameListView::SelectedIndex() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void NameListView::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && Count() > 0 && event->reason() != Qt::MouseFocusReason)
        selectionModel()->setCurrentIndex(model_.index(0), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
}

void NameListView::SetItemHeight(int height) {
    delegate_.SetItemHeight(height);
    scheduleDelayedItemsLayout();
}

TListBox::TListBox(QWidget* parent) : NameListView(parent) {
    selectTimer_.setSingleShot(true);
    selectTimer_.setInterval(SelectInterval);
    connect(&selectTimer_, &QTimer::timeout, this, &TListBox::ShowSelection);
}

void TListBox::Clear() {
    selectTimer_.stop();
    Names().Clear();
}

void TListBox::Append(const std::vector<std::string>& names) {
    Names().Append(names);
}

void TListBox::SelectItem(int index) {
    if (index < 0 || index >= Count()) {
        selectTimer_.stop();
        clearSelection();
        return;
    }
    pendingSelection_ = index;
    if (!selectTimer_.isActive())
        selectTimer_.start();
}

int TListBox::SelectedIndex() const {
    return selectTimer_.isActive() ? pendingSelection_ : NameListView::SelectedIndex();
}

// Selects the pending item and makes it the current one, which scrolls it into view.
void TListBox::ShowSelection() {
    const QModelIndex item = Names().index(pendingSelection_);
    selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    scrollTo(item);
}
