/*
 * Lists the folders from the root down to the current one, then its sub-folders, and opens the one
 * picked. With a linked file list, a change goes to that list first and comes back through its
 * DirectoryShown signal. Without one, the box starts the read itself, numbers it in reads_ and
 * drops a result whose number is no longer the latest. Both ways end in Show, which replaces path,
 * rows and current row together; DirectoryChanged follows only when the path differs.
 */
#include "platform/gui/directory_list_box.h"

#include "platform/gui/application.h"
#include "platform/gui/displayed_name.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/image.h"
#include "platform/gui/list_box.h"
#include "platform/sys/directory_search.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kIndentPerLevel = 8;
constexpr int kLevelRole = FolderListModel::kLevelRole;

// Indents each item by its depth in the path, as a folder tree does; the indent widens the item
// unless every item is given one width.
class FolderItemDelegate : public ItemHeightDelegate {
public:
    using ItemHeightDelegate::ItemHeightDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        // Only the left edge moves, so the item keeps its right edge: level 2 starts 16 pixels
        // further in.
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndentPerLevel, 0, 0, 0);
        ItemHeightDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize size = ItemHeightDelegate::sizeHint(option, index);
        if (ItemWidth() > 0)
            return size;
        return size + QSize(index.data(kLevelRole).toInt() * kIndentPerLevel, 0);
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

// The root already ends in a slash, so "/" and "usr" give "/usr", not "//usr".
std::string ChildPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/", "/a", "/a/b" for "/a/b".
std::vector<std::string> PathFolders(const std::string& directory) {
    std::vector<std::string> folders{"/"};
    // The search starts behind the leading slash. For "/a/b" it finds the slash at 2 and adds
    // "/a"; the whole path is added after the loop, except for "/", which is already there. A
    // trailing slash would list the last folder twice.
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1))
        folders.push_back(directory.substr(0, slash));
    if (directory != "/")
        folders.push_back(directory);
    return folders;
}

} // namespace

// The sub-folder list starts empty rather than null, because rowCount and data dereference it
// unchecked.
FolderListModel::FolderListModel(QIcon open, QIcon closed, QObject* parent)
    : QAbstractListModel(parent), open_(std::move(open)), closed_(std::move(closed)),
      subFolders_(std::make_shared<const NameList>()) {}

int FolderListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : PathCount() + static_cast<int>(subFolders_->size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const bool onPath = row < PathCount();
    switch (role) {
    case Qt::DisplayRole:
        return onPath ? pathNames_[static_cast<std::size_t>(row)]
                      : DisplayedName((*subFolders_)[static_cast<std::size_t>(row - PathCount())]);
    case Qt::DecorationRole:
        return onPath ? open_ : closed_;
    case kLevelRole:
        // Path rows sit one level deeper each, and the sub-folders share the level below the last.
        // For "/a/b" rows 0 to 2 have levels 0 to 2, and every row from 3 on has level 3.
        return std::min(row, PathCount());
    default:
        return {};
    }
}

// Both lists change inside one reset, so a view never sees new path rows with old sub-folders. The
// reset also drops the view's current row, which Show sets again.
void FolderListModel::Assign(std::vector<QString> pathNames, SharedNames subFolders) {
    beginResetModel();
    pathNames_ = std::move(pathNames);
    subFolders_ = std::move(subFolders);
    endResetModel();
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : UniformListView(new FolderItemDelegate, parent),
      model_(FolderIcon("diropen"), FolderIcon("dirclosed")) {
    SetItemHeight(16);
    setModel(&model_);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenItem(index.row()); });
    Show(WorkingDirectory(), std::make_shared<const NameList>());
    // Runs once the event loop turns, so a file list linked or a folder set before then spares
    // this read.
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
    // Events are handled during the wait, so another call can start meanwhile. If this read is 1
    // and a later one makes reads_ 2, this one returns without showing its folder or its error.
    const unsigned read = ++reads_;
    FolderListing listing = WhileEventsTurn(StartListing(folder, ""));
    if (read != reads_)
        return;
    if (listing.error)
        std::rethrow_exception(listing.error);
    // Compared before Show, which moves the new path into directory_.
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
    // The watcher is a child of the box, so it goes with the box and a late result cannot reach a
    // destroyed one.
    auto* watcher = new QFutureWatcher<FolderListing>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, read] {
        const FolderListing listing = watcher->result();
        // Deleted later, since this runs inside the watcher's own signal; the listing was copied
        // out first.
        watcher->deleteLater();
        if (read != reads_ || fileList_)
            return;
        Application::HandleEvent([&] {
            if (listing.error)
                std::rethrow_exception(listing.error);
            // The folder stays the same and only its sub-folders arrive, so no DirectoryChanged is
            // emitted.
            Show(directory_, listing.subFolders);
        });
    });
    // Set after the connection, so that a read that finishes at once is still noticed.
    watcher->setFuture(StartListing(directory_, ""));
}

void TDirectoryListBox::OpenItem(int row) {
    // Also catches the -1 that CurrentRow gives when Enter is pressed with no current row.
    if (row < 0 || row >= Count())
        return;
    // Taken as a path beforehand, because the rows are replaced while the folder opens.
    std::string path = PathAt(row);
    Application::HandleEvent([&] { SetDirectory(path); });
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    // The former list must no longer move this box. Passing null unlinks it and leaves the shown
    // folder as it is.
    if (fileList_)
        disconnect(fileList_, nullptr, this, nullptr);
    fileList_ = fileList;
    if (!fileList_)
        return;
    connect(fileList_, &TFileListBox::DirectoryShown, this, &TDirectoryListBox::FollowFileList);
    // The list may already show a folder, for which no further signal would come.
    FollowFileList();
}

void TDirectoryListBox::FollowFileList() {
    const bool changed = fileList_->Directory() != directory_;
    Show(fileList_->Directory(), fileList_->SubFolders());
    if (changed)
        emit DirectoryChanged();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OpenItem(CurrentRow());
        return;
    }
    QListView::keyPressEvent(event);
}

QString TDirectoryListBox::RowText(int row) const {
    return model_.index(row).data().toString();
}

int TDirectoryListBox::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TDirectoryListBox::SetCurrentRow(int row) {
    selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::ClearAndSelect);
}

// The row must be in range; only OpenItem checks it. The path is built from the file system's
// bytes, not from the displayed text, which may differ. With "/a/b" current, row 1 gives "/a" and
// row 3 the first sub-folder.
std::string TDirectoryListBox::PathAt(int row) const {
    auto index = static_cast<std::size_t>(row);
    if (index < pathFolders_.size())
        return pathFolders_[index];
    return ChildPath(directory_, std::string((*model_.SubFolders())[index - pathFolders_.size()]));
}

// The order matters: the path folders are cut from the new directory_, the names from those
// folders, and the fitting and the current row need the model already filled.
void TDirectoryListBox::Show(std::string directory, SharedNames subFolders) {
    directory_ = std::move(directory);
    pathFolders_ = PathFolders(directory_);
    std::vector<QString> pathNames;
    pathNames.reserve(pathFolders_.size());
    // Each row shows the last part of its folder, "b" for "/a/b"; the root has nothing after its
    // slash and is shown as "/".
    for (const std::string& folder : pathFolders_)
        pathNames.push_back(DisplayedName(
            folder == "/" ? "/" : std::string_view(folder).substr(folder.rfind('/') + 1)));
    model_.Assign(std::move(pathNames), std::move(subFolders));
    FitItemsToNames();
    // The last path row is the current folder: row 2 for "/a/b".
    SetCurrentRow(model_.PathCount() - 1);
}
