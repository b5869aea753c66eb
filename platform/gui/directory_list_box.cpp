#include "platform/gui/directory_list_box.h"

#include "platform/gui/application.h"
#include "platform/gui/displayed_name.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/image.h"
#include "platform/gui/list_box.h"
#include "platform/sys/directory_search.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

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
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/", "/a", "/a/b" for "/a/b".
std::vector<std::string> PathFolders(const std::string& directory) {
    std::vector<std::string> folders{"/"};
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1))
        folders.push_back(directory.substr(0, slash));
    if (directory != "/")
        folders.push_back(directory);
    return folders;
}

std::vector<std::string> SortedSubFolders(const std::string& folder) {
    std::vector<std::string> names = FindSubFolders(folder);
    SortNames(names);
    return names;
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
    Application::HandleEvent([this] { SetDirectory(WorkingDirectory()); });
}

TDirectoryListBox::~TDirectoryListBox() = default;

void TDirectoryListBox::SetDirectory(const std::string& directory) {
    std::string folder = FolderPath(directory);
    std::vector<std::string> subFolders = SortedSubFolders(folder);
    bool changed = folder != directory_;
    if (fileList_) {
        // The list's change signal then finds this list already on the folder.
        std::string previous = std::exchange(directory_, folder);
        try {
            fileList_->SetDirectory(folder);
        } catch (...) {
            directory_ = std::move(previous);
            throw;
        }
    }
    Show(std::move(folder), std::move(subFolders));
    if (changed)
        emit DirectoryChanged();
}

void TDirectoryListBox::OpenItem(int row) {
    if (row < 0 || row >= count())
        return;
    std::string path = PathAt(row);
    Application::HandleEvent([&] { SetDirectory(path); });
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    if (fileList_)
        disconnect(fileList_, nullptr, this, nullptr);
    fileList_ = fileList;
    if (!fileList_)
        return;
    connect(fileList_, &TFileListBox::DirectoryChanged, this, &TDirectoryListBox::FollowFileList);
    FollowFileList();
}

void TDirectoryListBox::FollowFileList() {
    if (fileList_->Directory() == directory_)
        return;
    Application::HandleEvent([this] {
        std::string folder = fileList_->Directory();
        Show(folder, SortedSubFolders(folder));
        emit DirectoryChanged();
    });
}

int TDirectoryListBox::ItemHeight() const {
    return delegate_->ItemHeight();
}

void TDirectoryListBox::SetItemHeight(int height) {
    delegate_->SetItemHeight(height);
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
    if (index < pathFolders_.size())
        return pathFolders_[index];
    return ChildPath(directory_, subFolders_[index - pathFolders_.size()]);
}

void TDirectoryListBox::Show(std::string directory, std::vector<std::string> subFolders) {
    directory_ = std::move(directory);
    pathFolders_ = PathFolders(directory_);
    subFolders_ = std::move(subFolders);

    clear();
    const QIcon open = FolderIcon("diropen");
    const QIcon closed = FolderIcon("dirclosed");
    int level = 0;
    for (const std::string& folder : pathFolders_) {
        std::string_view name =
            folder == "/" ? "/" : std::string_view(folder).substr(folder.rfind('/') + 1);
        auto* item = new QListWidgetItem(open, DisplayedName(name), this);
        item->setData(kLevelRole, level++);
    }
    for (const std::string& name : subFolders_) {
        auto* item = new QListWidgetItem(closed, DisplayedName(name), this);
        item->setData(kLevelRole, level);
    }
    setCurrentRow(static_cast<int>(pathFolders_.size()) - 1);
}
