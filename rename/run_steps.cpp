/*
 * Finishes the handling of a file already copied: the copy receives the source's metadata, and the
 * original is deleted by way of a hidden name. The source's stamp is compared before the move and
 * again on the moved entry, so a file that took its place in between is put back instead of
 * unlinked.
 */
#include "rename/run_steps.h"

#include "platform/sys/posix_file.h"
#include "util/files.h"

void CarryOverAttributes(const RunFolder& folder, const SourceFile& source, int copy) {
    const struct stat& status = source.Status();
    if (status.st_uid != folder.NewFileOwner() || status.st_gid != folder.NewFileGroup())
        static_cast<void>(SetFileOwner(copy, status.st_uid, status.st_gid));
    // After the owner: a change of owner makes Linux drop file capabilities, which are themselves
    // an extended attribute.
    CopyExtendedAttributes(source.ReadDescriptor(), copy);
    // Last: nothing after it changes the times.
    static_cast<void>(SetFileTimes(copy, status.st_atim, status.st_mtim));
}

bool DeleteCopiedFile(const RunFolder& folder, const SourceFile& source, const Text& hidden) {
    if (!source.IsOpen())
        return false;
    const std::optional<FileStamp> now = source.CurrentStamp();
    if (!now || !SameStamp(*now, source.Stamp()) || source.LeaseBroken())
        return false;
    if (folder.MoveAside(source.Name(), hidden) != 0)
        return false;
    const std::optional<struct stat> moved = folder.EntryStatus(hidden);
    if (moved && S_ISREG(moved->st_mode) && SameFileAndContent(StampOf(*moved), source.Stamp()) &&
        !source.LeaseBroken() && folder.Remove(hidden) == 0)
        return true;
    // Under the hidden name of a run's original, what cannot be put back now the next run does.
    static_cast<void>(PutBack(folder, hidden, source.Name()));
    return false;
}

bool DeleteCopiedFile(const RunFolder& folder, const SourceFile& source) {
    return DeleteCopiedFile(folder, source, folder.HiddenOriginalName());
}
