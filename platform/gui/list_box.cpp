#include "platform/gui/list_box.h"

#include "platform/gui/displayed_name.h"

#include <QEvent>
#include <QFocusEvent>
#include <algorithm>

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
    return {width_ > 0 ? width_ : QStyledItemDelegate::sizeHint(option, index).width(), height_};
}

NameWidths::NameWidths(const QFont& font) : metrics_(font), advances_(0x10000, -1) {}

int NameWidths::Estimate(std::string_view name) {
    const QString shown = DisplayedName(name);
    int width = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        if (c.isHighSurrogate() && i + 1 < shown.size()) {
            width += metrics_.horizontalAdvance(shown.mid(i, 2));
            ++i;
            continue;
        }
        int& advance = advances_[c.unicode()];
        if (advance < 0)
            advance = metrics_.horizontalAdvance(c);
        width += advance;
    }
    return width;
}

NameListView::NameListView(QWidget* parent) : QListView(parent) {
    setModel(&model_);
    setItemDelegate(&delegate_);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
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

// The widest name by its estimate, laid out as the view lays out an item, with a pixel to
// spare for what kerning changes.
void NameListView::FitItemsToNames() {
    int widest = -1, widestEstimate = 0;
    NameWidths widths(font());
    for (int row = 0; row < Count(); ++row)
        if (const int estimate = widths.Estimate(Item(row)); estimate > widestEstimate) {
            widest = row;
            widestEstimate = estimate;
        }
    delegate_.SetItemWidth(0);
    if (widest >= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QSize exact = delegate_.sizeHint(option, model_.index(widest));
        const int text = option.fontMetrics.horizontalAdvance(model_.index(widest).data().toString());
        delegate_.SetItemWidth(exact.width() + std::max(0, widestEstimate - text) + 1);
    }
    scheduleDelayedItemsLayout();
}

void NameListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitItemsToNames();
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
    FitItemsToNames();
}

void TListBox::Append(const std::vector<std::string>& names) {
    Names().Append(names);
    FitItemsToNames();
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
