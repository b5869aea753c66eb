#include "platform/gui/list_box.h"

#include "platform/gui/displayed_name.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <vector>

int NameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count())
        return {};
    return DisplayedName((*names_)[static_cast<std::size_t>(index.row())]);
}

// One shared empty list stands for no names, so an empty model still has a list to dereference.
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
    // The joined names go into a new list because others may hold the present one. The loop's
    // braces copy two shared pointers, not the names.
    auto joined = std::make_shared<NameList>();
    joined->reserve(names_->size() + names->size(), names_->bytes() + names->bytes());
    for (const SharedNames& part : {names_, names})
        for (std::size_t i = 0; i < part->size(); ++i)
            joined->push_back((*part)[i]);
    // The last row is inclusive: two names added to three are rows 3 to 4. Views must be told
    // before names_ changes.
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
    // Once a width is set, the item's text is not measured at all.
    return {width_ > 0 ? width_ : QStyledItemDelegate::sizeHint(option, index).width(), height_};
}

namespace {

// The width of names as a view shows them in a font, summed from the advances of their
// characters, each measured once; kerning makes a name's true width differ from it by a pixel or
// so. Each instance is used on one thread; any thread may make one.
class NameWidths {
public:
    explicit NameWidths(const QFont& font) : metrics_(font), advances_(0x10000, -1) {}

    int Estimate(std::string_view name) {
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

private:
    QFontMetrics metrics_;
    std::vector<int> advances_; // by code point below 0x10000, -1 until measured
};

// The name that is widest by NameWidths' estimate; row -1 when there are none.
struct WidestName {
    int row = -1;
    int estimate = 0;
};

WidestName FindWidestName(const NameList& names, const QFont& font) {
    WidestName widest;
    NameWidths widths(font);
    for (std::size_t row = 0; row < names.size(); ++row)
        if (const int estimate = widths.Estimate(names[row]); estimate > widest.estimate)
            widest = {static_cast<int>(row), estimate};
    return widest;
}

// The width of an item that shows the widest name, laid out as the view lays it out, with a
// pixel to spare for what kerning changes in the name's estimate.
int WidestItemWidth(const QStyledItemDelegate& delegate, const QStyleOptionViewItem& option,
                    const QModelIndex& index, int estimate) {
    const int text = option.fontMetrics.horizontalAdvance(index.data().toString());
    return delegate.sizeHint(option, index).width() + std::max(0, estimate - text) + 1;
}

} // namespace

UniformListView::UniformListView(ItemHeightDelegate* delegate, QWidget* parent)
    : QListView(parent), delegate_(*delegate) {
    delegate->setParent(this);
    setItemDelegate(delegate);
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

void UniformListView::SetItemHeight(int height) {
    delegate_.SetItemHeight(height);
    scheduleDelayedItemsLayout();
}

NameListView::NameListView(QWidget* parent) : UniformListView(new ItemHeightDelegate, parent) {
    setModel(&model_);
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

// The widest of many names is found on a thread of Qt's pool (and given to no view that is gone
// by then); meanwhile the items fit no name.
void UniformListView::FitItemsToNames() {
    const unsigned fit = ++fits_;
    const SharedNames& names = MeasuredNames();
    if (names->size() <= static_cast<std::size_t>(kNamesMeasuredAtOnce)) {
        const WidestName widest = FindWidestName(*names, font());
        FitItemsTo(widest.row, widest.estimate);
        return;
    }
    FitItemsTo(-1, 0);
    auto* watcher = new QFutureWatcher<WidestName>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fit] {
        if (fit == fits_)
            FitItemsTo(watcher->result().row, watcher->result().estimate);
        watcher->deleteLater();
    });
    watcher->setFuture(
        QtConcurrent::run([names, font = font()] { return FindWidestName(*names, font); }));
}

// The rows before the names measured exactly, and the widest name; with neither, each item has
// its own width.
void UniformListView::FitItemsTo(int widestRow, int estimate) {
    delegate_.SetItemWidth(0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    for (int row = 0; row < FirstNameRow(); ++row)
        width = std::max(width, delegate_.sizeHint(option, model()->index(row, 0)).width());
    if (widestRow >= 0) {
        const QModelIndex widest = model()->index(FirstNameRow() + widestRow, 0);
        width = std::max(width, WidestItemWidth(delegate_, option, widest, estimate));
    }
    delegate_.SetItemWidth(width);
    scheduleDelayedItemsLayout();
}

void UniformListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitItemsToNames();
}

TListBox::TListBox(QWidget* parent) : NameListView(parent) {
    selectTimer_.setSingleShot(true);
    selectTimer_.setInterval(SelectInterval);
    connect(&selectTimer_, &QTimer::timeout, this, &TListBox::ShowSelection);
}

void TListBox::Clear() {
    // A pending selection would otherwise be applied to the emptied list.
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
    // A running timer is not restarted, or a steady stream of calls would put the selection off
    // without end. Items 5, 6 and 7 chosen at 0, 10 and 30 milliseconds show as item 7 alone at
    // about 40.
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
