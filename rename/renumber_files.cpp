#include "rename/renumber_files.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/sys/display_name.h"
#include "platform/sys/io_error.h"
#include "util/files.h"

namespace {

const Text kWidthMessage = "Укажите кол-во символов в имени файлов";
const Text kConfirmQuestion = "Переименование файлов!  Вы уверены ?";
const Text kCopyFailedMessage = "Неудачное копирование файла : ";

// From the last dot of a file name to its end, or empty when it has no dot.
Text Extension(const Text& name) {
    std::size_t dot = name.rfind('.');
    return dot == Text::npos ? Text() : name.substr(dot);
}

// Two names or paths as the log and the messages show them; the run keeps their bytes.
Text ShownPair(const Text& first, const char* between, const Text& second) {
    return DisplayName(first) + between + DisplayName(second);
}

std::int32_t Next(std::int32_t number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u);
}

// Copies the names of the file list into the name list in one snapshot, so that a folder changed
// while the event loop runs cannot mix two folders.
std::vector<Text> FreezeNames(RenumberWindow& window) {
    std::vector<Text> names;
    const int count = window.FileListCount();
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.push_back(window.FileListItem(i));
    window.AppendNames(names);
    window.ProcessMessages();
    return names;
}

// Copies one file of the folder to its target and deletes it; false when the copy failed. The
// source's lease lasts only this long, never over a turn of the event loop.
bool MoveByCopy(const RunFolder& folder, const Text& oldName, const Text& target) {
    const SourceFile source = SourceFile::Open(folder, oldName);
    if (!CopyFileBlocks(folder, source, target))
        return false;
    DeleteCopiedFile(folder, source);
    return true;
}

// Renames every name; false when a copy failed and the run stopped there.
bool RenumberNames(RenumberWindow& window, const Text& dir, const std::vector<Text>& names) {
    const RunFolder folder(dir);
    folder.RemoveLeftovers();
    std::int32_t number = window.FirstNumber();
    const std::size_t count = names.size();
    for (std::size_t k = 0; k < count; ++k) {
        window.SelectName(static_cast<int>(k));
        const Text& oldName = names[k];
        const Text source = dir + oldName;
        const Text newName = IntToPaddedText(number, window.Width(), '0') + Extension(oldName);
        window.AppendLog(ShownPair(newName, " <- ", oldName));
        const std::optional<Text> target = UniqueName(folder, newName);
        if (!target)
            throw IoError(EEXIST, dir + newName);

        if (!MoveByCopy(folder, oldName, *target)) {
            window.ShowMessage(kCopyFailedMessage + ShownPair(source, " -> ", dir + *target));
            return false;
        }

        window.SetGauge(static_cast<int>((k + 1) * 100 / count));
        window.ProcessMessages();
        number = Next(number);
    }
    return true;
}

} // namespace

void RenumberFiles(RenumberWindow& window) {
    window.ShowBrowsing();
    window.RereadFileList();

    if (window.Width() <= 0) {
        window.ShowMessage(kWidthMessage);
    } else if (window.Confirm(kConfirmQuestion)) {
        window.SetGauge(0);
        window.ClearNames();
        window.ClearLog();
        if (window.FileListCount() > 0) {
            const Text dir = DirWithTrailingSlash(window.FileListDirectory());
            const std::vector<Text> names = FreezeNames(window);
            window.ShowRunning();
            if (RenumberNames(window, dir, names))
                window.SetGauge(100);
        }
        window.ShowBrowsing();
    }
    window.RereadFileList();
}
