#include "platform/gui/list_box.h"

#include "platform/gui/displayed_name.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

int NameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count())
        return {};
    return DisplayedName((*names_)[static_cast<std::size_t>(index.row())]);
}

SharedNames NameListModel::NoNames() {
    static const SharedNames none = std::make_shared<const NameList>();
    return none;
}

void NameListModel::Clear() {
    beginResetModel();
    names_ = NoNames();
    endResetModel();
}

void NameListModel::Append(const SharedNames& names) {
    if (names->empty())
        return;
    if (names_->empty()) {
        Assign(names);
        return;
    }
    auto joined = std::make_shared<NameList>();
    joined->reserve(names_->size() + names->size(), names_->bytes() + names->bytes());
    for (const SharedNames& part : {names_, names})
        for (std::size_t i = 0; i < part->size(); ++i)
            joined->push_back((*part)[i]);
    beginInsertRows({}, Count(), static_cast<int>(joined->size()) - 1);
    names_ = std::move(joined);
    endInsertRows();
}

void NameListModel::Assign(SharedNames names) {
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
    // Many names are laid out a batch per turn of the event loop, so that the window keeps
    // answering while a million of them are.
    setLayoutMode(QListView::Batched);
    setBatchSize(kNamesLaidOutPerTurn);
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

WidestName FindWidestName(const NameList& names, const QFont& font) {
    WidestName widest;
    NameWidths widths(font);
    for (std::size_t row = 0; row < names.size(); ++row)
        if (const int estimate = widths.Estimate(names[row]); estimate > widest.estimate)
            widest = {static_cast<int>(row), estimate};
    return widest;
}

void FindWidestName(QObject& receiver, SharedNames names, const QFont& font,
                    std::function<void(WidestName)> found) {
    if (names->size() <= static_cast<std::size_t>(NameListView::kNamesMeasuredAtOnce)) {
        found(FindWidestName(*names, font));
        return;
    }
    found({});
    auto* watcher = new QFutureWatcher<WidestName>(&receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &receiver,
                     [watcher, found = std::move(found)] {
                         found(watcher->result());
                         watcher->deleteLater();
                     });
    watcher->setFuture(QtConcurrent::run(
        [names = std::move(names), font] { return FindWidestName(*names, font); }));
}

int WidestItemWidth(const QStyledItemDelegate& delegate, const QStyleOptionViewItem& option,
                    const QModelIndex& index, int estimate) {
    const int text = option.fontMetrics.horizontalAdvance(index.data().toString());
    return delegate.sizeHint(option, index).width() + std::max(0, estimate - text) + 1;
}

void NameListView::FitItemsToNames() {
    const unsigned fit = ++fits_;
    FindWidestName(*this, Names(), font(), [this, fit](WidestName widest) {
        if (fit == fits_)
            FitItemsTo(widest);
    });
}

// No widest name gives each item its own width.
void NameListView::FitItemsTo(WidestName widest) {
    delegate_.SetItemWidth(0);
    if (widest.row >= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        delegate_.SetItemWidth(
            WidestItemWidth(delegate_, option, model_.index(widest.row), widest.estimate));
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
    Model().Clear();
    FitItemsToNames();
}

void TListBox::Append(const SharedNames& names) {
    Model().Append(names);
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

// Selects the pending item and scrolls it into view. The current item stays where it was: the
// view tells a screen reader of a new current item as of a move of the keyboard focus, also when
// the focus is elsewhere, so that a run would move the reader's focus file by file.
void TListBox::ShowSelection() {
    const QModelIndex item = Model().index(pendingSelection_);
    selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
    // An item not laid out yet (a batch is laid out a turn) is scrolled to once it is.
    if (!visualRect(item).isValid()) {
        selectTimer_.start();
        return;
    }
    scrollTo(item);
}

// The keyboard reaching the list finds the selected item current.
void TListBox::focusInEvent(QFocusEvent* event) {
    if (selectTimer_.isActive())
        ShowSelection();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty() && currentIndex() != selected.first())
        selectionModel()->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
    NameListView::focusInEvent(event);
}
