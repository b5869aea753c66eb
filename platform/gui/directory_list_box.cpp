/*
 * Lists the folders of a path and the sub-folders of the last one, and moves to the folder opened.
 * Each change ends in Show, which replaces the stored names and rebuilds the items. With a linked
 * file list a request goes to that list, and its DirectoryShown signal brings the result back
 * through FollowFileList. Without one the box starts a read of its own, numbered by reads_, and
 * drops the result if a later read has begun meanwhile.
 */
#include "platform/gui/directory_list_box.h"

#include "platform/gui/application.h"
#include "platform/gui/displayed_name.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/image.h"
#include "platform/gui/list_box.h"
#include "platform/sys/directory_search.h"

#include <QKeyEvent>
#include <QPainter>
#include <QFutureWatcher>
#include <QPixmap>
#include <QTimer>

namespace {

constexpr int kIndentPerLevel = 8;
constexpr int kLevelRole = Qt::UserRole;

// Indents each item by its depth in the path, as a folder tree does; the indent widens the item.
class FolderItemDelegate : public ItemHeightDelegate {
public:
    using ItemHeightDelegate::ItemHeightDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        // Only the left edge moves: an item at level 3 starts 24 pixels in and still ends at the
        // row's right edge.
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndentPerLevel, 0, 0, 0);
        ItemHeightDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return ItemHeightDelegate::sizeHint(option, index) +
               QSize(index.data(kLevelRole).toInt() * kIndentPerLevel, 0);
    }
};

// The 16 x 16 folder pictures of Qt's own style, the ones it draws where the desktop's icon
// theme has none, taken from its resources: looking them up in the icon theme first costs
// milliseconds at start-up.
QIcon FolderIcon(const char* picture) {
    return QIcon(QPixmap::fromImage(
        ReadPicture(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-16.png")
                        .arg(QLatin1String(picture)))));
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    // The root already ends in a slash: "/" and "usr" give "/usr", not "//usr".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/", "/a", "/a/b" for "/a/b".
std::vector<std::string> PathFolders(const std::string& directory) {
    std::vector<std::string> folders{"/"};
    // The search starts after the root's slash: "/a/b" has its next one at index 2, which gives
    // "/a"; the whole path is added after the loop.
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1))
        folders.push_back(directory.substr(0, slash));
    if (directory != "/")
        folders.push_back(directory);
    return folders;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListWidget(parent), delegate_(new FolderItemDelegate(this)) {
    delegate_->SetItemHeight(16);
    setItemDelegate(delegate_);
    // Items differ in width with their depth; none is elided, a list too narrow scrolls sideways.
    setUniformItemSizes(false);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenItem(row(item)); });
    // The path shows at once with an empty list of sub-folders, not a null one, since Show and
    // PathAt dereference it. The read waits for the event loop, so a folder or file list set
    // before then makes it needless.
    Show(WorkingDirectory(), std::make_shared<const NameList>());
    QTimer::singleShot(0, this, &TDirectoryListBox::ReadAtStart);
}

TDirectoryListBox::~TDirectoryListBox() = default;

void TDirectoryListBox::SetDirectory(const std::string& directory) {
    std::string folder = FolderPath(directory);
    if (fileList_) {
        // The list's DirectoryShown shows the folder here.
        fileList_->SetDirectory(folder);
        return;
    }
    // Events handled during the wait may open another folder through this same method. If this
    // call took number 1 and the inner one 2, this one finds 2 on its return and leaves without
    // showing its folder or its error.
    const unsigned read = ++reads_;
    FolderListing listing = WhileEventsTurn(StartListing(folder, ""));
    if (read != reads_)
        return;
    // Thrown before Show, so a failed read leaves the folder and items as they were.
    if (listing.error)
        std::rethrow_exception(listing.error);
    // Compared before Show, which overwrites directory_ and takes over the string.
    const bool changed = folder != directory_;
    Show(std::move(folder), std::move(listing.subFolders));
    if (changed)
        emit DirectoryChanged();
}

// The sub-folders of the first folder, unless a change or a file list came first; an error is
// shown in the standard error box.
void TDirectoryListBox::ReadAtStart() {
    if (reads_ != 0 || fileList_)
        return;
    const unsigned read = ++reads_;
    // A child of the box, so it goes with the box if the read is still running then.
    auto* watcher = new QFutureWatcher<FolderListing>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, read] {
        const FolderListing listing = watcher->result();
        // Deferred, because the watcher is still emitting the signal that runs this.
        watcher->deleteLater();
        if (read != reads_ || fileList_)
            return;
        Application::HandleEvent([&] {
            if (listing.error)
                std::rethrow_exception(listing.error);
            // The folder is the one already shown and only its sub-folders are new, so
            // DirectoryChanged is not emitted.
            Show(directory_, listing.subFolders);
        });
    });
    watcher->setFuture(StartListing(directory_, ""));
}

void TDirectoryListBox::OpenItem(int row) {
    if (row < 0 || row >= count())
        return;
    std::string path = PathAt(row);
    Application::HandleEvent([&] { SetDirectory(path); });
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    // The pointer turns null by itself when the list is destroyed, and the box then goes back to
    // reads of its own.
    if (fileList_)
        disconnect(fileList_, nullptr, this, nullptr);
    fileList_ = fileList;
    // Unlinking leaves the folder and its items in place.
    if (!fileList_)
        return;
    connect(fileList_, &TFileListBox::DirectoryShown, this, &TDirectoryListBox::FollowFileList);
    FollowFileList();
}

void TDirectoryListBox::FollowFileList() {
    const bool changed = fileList_->Directory() != directory_;
    // Runs even when the folder is the same, as its sub-folders may have changed.
    Show(fileList_->Directory(), fileList_->SubFolders());
    if (changed)
        emit DirectoryChanged();
}

int TDirectoryListBox::ItemHeight() const {
    return delegate_->ItemHeight();
}

void TDirectoryListBox::SetItemHeight(int height) {
    delegate_->SetItemHeight(height);
    // The view keeps the item positions it has worked out until a new layout asks the delegate for
    // sizes.
    scheduleDelayedItemsLayout();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OpenItem(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

std::string TDirectoryListBox::PathAt(int row) const {
    auto index = static_cast<std::size_t>(row);
    // Rows follow the order in which Show adds items: for "/a/b" rows 0 to 2 are the path, and row
    // 3 is sub-folder 0. The row must be in range, which OpenItem checks.
    if (index < pathFolders_.size())
        return pathFolders_[index];
    return ChildPath(directory_, std::string((*subFolders_)[index - pathFolders_.size()]));
}

void TDirectoryListBox::Show(std::string directory, SharedNames subFolders) {
    directory_ = std::move(directory);
    pathFolders_ = PathFolders(directory_);
    subFolders_ = std::move(subFolders);

    clear();
    const QIcon open = FolderIcon("diropen");
    const QIcon closed = FolderIcon("dirclosed");
    int level = 0;
    for (const std::string& folder : pathFolders_) {
        // The view is made before substr, so the name points into the stored path and not into a
        // temporary string.
        std::string_view name =
            folder == "/" ? "/" : std::string_view(folder).substr(folder.rfind('/') + 1);
        auto* item = new QListWidgetItem(open, DisplayedName(name), this);
        item->setData(kLevelRole, level++);
    }
    for (std::size_t i = 0; i < subFolders_->size(); ++i) {
        auto* item = new QListWidgetItem(closed, DisplayedName((*subFolders_)[i]), this);
        // The loop above left level one past the current folder: for "/a/b" the path has levels 0
        // to 2 and every sub-folder 3.
        item->setData(kLevelRole, level);
    }
    // Selects the current folder, the last row of the path.
    setCurrentRow(static_cast<int>(pathFolders_.size()) - 1);
}
