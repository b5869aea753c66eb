#include "rename/batch_worker.h"

#include "platform/sys/display_name.h"
#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"
#include "rename/run_steps.h"
#include "util/files.h"

#include <cerrno>
#include <filesystem>
#include <sys/resource.h>
#include <utility>

namespace {

// A batch costs one flush of a file system (btrfs commits a transaction for each): the more files
// it holds, the fewer flushes a run makes, up to a fraction of a second of work on a disk. The
// first batch is smaller, so that the first files are done soon, and each next one twice the one
// before.
constexpr std::size_t kBatchFiles = 2048;
constexpr std::size_t kFirstBatchFiles = 256;
constexpr off_t kBatchBytes = off_t{256} << 20;
// Copies run on the planner and up to this many more threads where files reach a disk: its file
// system's work and waits overlap. Where nothing does (tmpfs), more threads only contend for the
// folder's lock and wake one another, and copies are shared only while files are large. The
// folder's entries are changed by the finisher alone: the kernel changes one folder at a time,
// and threads side by side there only spin on its lock.
constexpr int kHelperThreads = 3;
// The mean size of a batch's files from which the next batch is copied side by side.
constexpr off_t kParallelCopyBytes = off_t{256} << 10;
// The descriptors a file of a batch holds while it is in flight: its source and its copy while the
// batch is copied, and again while it is finished; its source alone while the sources of the
// batch are closed after its deletes, and where a flush of the file system makes names durable,
// while the batch waits named for the next flush.
constexpr std::size_t DescriptorsPerFile(FlushMode mode) {
    return 2 + 2 + 1 + (mode == FlushMode::kFileSystem ? 1 : 0);
}
// The soft limit of open files a run raises toward the hard one: room for batches of the most
// files, and for what the window and the journal open meanwhile.
constexpr std::uint64_t kRunOpenFiles = 16384;
static_assert(kBatchFiles * DescriptorsPerFile(FlushMode::kFileSystem) + 1024 <= kRunOpenFiles);
// How long a batch named waits for the next one's flush before the folder is flushed for it.
constexpr std::chrono::milliseconds kNamedWait{100};

// From the last dot of a file name to its end, or empty when it has no dot.
Text Extension(const Text& name) {
    std::size_t dot = name.rfind('.');
    return dot == Text::npos ? Text() : name.substr(dot);
}

// Lowers `bound` to `value` unless it is already lower.
void Lower(std::atomic<std::size_t>& bound, std::size_t value) {
    std::size_t current = bound.load();
    while (value < current && !bound.compare_exchange_weak(current, value)) {
    }
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// The most files a batch may hold so that the run's descriptors stay within the process's limit
// of open files, with room left for what the window and the journal open meanwhile.
std::size_t BatchFilesWithinLimit(FlushMode mode) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kBatchFiles;
    std::size_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++open;
    if (error)
        open = 64;
    const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t reserve = std::max<std::size_t>(32, allowed / 8);
    if (allowed <= open + reserve)
        return 1;
    const std::size_t files = (allowed - open - reserve) / DescriptorsPerFile(mode);
    return std::clamp<std::size_t>(files, 1, kBatchFiles);
}

} // namespace

void ReserveRunDescriptors() {
    ReserveDescriptors(static_cast<int>(kRunOpenFiles));
}

// One file of a batch, from its plan to its delete.
struct BatchWorker::BatchFile {
    enum class Outcome {
        kNotReached, // opened or not, its copy has not begun
        kCopied,
        kHeld,         // a second name of a file an earlier batch holds
        kNoDescriptor, // the process may open no more files
        kNotCopied,    // a failed copy
        kError,        // its copy raised `error`
    };

    std::size_t index;
    Text original; // its name in the folder
    Text logLine;
    Text wanted; // the planned name
    Candidate target;
    Text hiddenName; // the original's while it is deleted
    std::optional<SourceFile> source;
    std::optional<PendingFile> copy;
    std::optional<struct stat> namedCopy; // once named and let go, in the named batch
    Outcome outcome = Outcome::kNotReached;
    std::exception_ptr error;
    bool finisherHeldDescriptors = false; // when the descriptors ran out
};

// Hands the window the begin steps of a batch's files as their copies begin, in order, and
// none after a file whose copy failed: the log shows what a run that does one file at a time
// shows.
class BatchWorker::BeginSteps {
public:
    BeginSteps(BatchWorker& worker, const std::vector<BatchFile>& files)
        : worker_(worker), files_(files), copied_(files.size(), false) {}

    // The next file in order has begun.
    void Begun() {
        MutexLock lock(mutex_);
        ++begun_;
        DeliverReady();
    }
    void Copied(std::size_t i) {
        MutexLock lock(mutex_);
        copied_[i] = true;
        while (copiedBefore_ < begun_ && copied_[copiedBefore_])
            ++copiedBefore_;
        DeliverReady();
    }

private:
    // Every file begun whose files before it were all copied.
    void DeliverReady() REQUIRES(mutex_) {
        const std::size_t ready = std::min(begun_, copiedBefore_ + 1);
        std::vector<FileStep> steps;
        for (; delivered_ < ready; ++delivered_) {
            const BatchFile& file = files_[delivered_];
            steps.push_back(
                {FileStep::Kind::kBegin, static_cast<int>(file.index), file.logLine, 0});
        }
        if (!steps.empty())
            worker_.Deliver(std::move(steps));
    }

    BatchWorker& worker_;
    const std::vector<BatchFile>& files_;
    Mutex mutex_;
    std::vector<bool> copied_ GUARDED_BY(mutex_);
    std::size_t begun_ GUARDED_BY(mutex_) = 0;
    std::size_t copiedBefore_ GUARDED_BY(mutex_) = 0; // files copied, from the first on
    std::size_t delivered_ GUARDED_BY(mutex_) = 0;
};

BatchWorker::BatchWorker(Settings settings)
    : openFiles_(kRunOpenFiles), settings_(std::move(settings)), width_(settings_.width),
      folder_(settings_.dir), flushMode_(folder_.GetFlushMode()),
      deletesFirst_(flushMode_ == FlushMode::kFileSystem && folder_.DeletesMustPrecedeWrites()),
      batchFiles_(BatchFilesWithinLimit(flushMode_)),
      hiddenNames_(static_cast<std::uint32_t>(RandomNumber())), journal_(folder_),
      copiers_(kHelperThreads), copyHelpers_(flushMode_ == FlushMode::kNone ? 0 : kHelperThreads),
      batchLimit_(std::min(kFirstBatchFiles, batchFiles_)), closer_([this] { Close(); }),
      finisher_([this] { Finish(); }), planner_([this] { Plan(); }) {}

BatchWorker::~BatchWorker() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    plannerChanged_.notify_all();
    finisherChanged_.notify_all();
    closerChanged_.notify_all();
    planner_.join();
    finisher_.join();
    closer_.join();
}

BatchWorker::Taken BatchWorker::Take() {
    Taken taken;
    {
        MutexLock lock(mutex_);
        taken.steps = std::exchange(untaken_, {});
        taken.finished = finished_;
        windowWaits_ = !finished_;
    }
    plannerChanged_.notify_all();
    return taken;
}

void BatchWorker::Halt(bool halted) {
    {
        MutexLock lock(mutex_);
        halted_ = halted;
    }
    plannerChanged_.notify_all();
    finisherChanged_.notify_all();
}

void BatchWorker::Deliver(std::vector<FileStep> steps) {
    bool wake = false, soon = false;
    {
        MutexLock lock(mutex_);
        untaken_.insert(untaken_.end(), std::make_move_iterator(steps.begin()),
                        std::make_move_iterator(steps.end()));
        // Once for the steps that come until the window takes them: soon, so that those close
        // behind come with it, unless the planner waits for the window.
        wake = std::exchange(windowWaits_, false);
        soon = !waitingForWindow_;
    }
    if (wake)
        settings_.wake(soon);
}

bool BatchWorker::Shown() const {
    return (untaken_.empty() && !halted_) || stopping_ || ended_;
}

bool BatchWorker::WaitUntilShown() {
    {
        MutexLock lock(mutex_);
        if (Shown())
            return !stopping_ && !ended_;
        waitingForWindow_ = true;
    }
    // At once, should a wake that was to come soon be under way.
    settings_.wake(false);
    MutexLock lock(mutex_);
    while (!Shown())
        lock.Wait(plannerChanged_);
    waitingForWindow_ = false;
    return !stopping_ && !ended_;
}

bool BatchWorker::Stopping() {
    MutexLock lock(mutex_);
    return stopping_ || ended_;
}

std::int32_t BatchWorker::NumberOf(std::size_t index) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(settings_.firstNumber) +
                                     static_cast<std::uint32_t>(index));
}

Text BatchWorker::LogLine(std::size_t index, const Text& newName) const {
    return DisplayName(newName) + " <- " + DisplayName(settings_.names[index]);
}

void BatchWorker::Plan() {
    NameThisThread("zembrin-plan");
    std::exception_ptr error;
    try {
        PlanAll();
    } catch (...) {
        error = std::current_exception();
    }
    batch_ = {};
    {
        MutexLock lock(mutex_);
        while (finishing_)
            lock.Wait(plannerChanged_);
        if (!ended_)
            plannerError_ = error;
        planningDone_ = true;
    }
    finisherChanged_.notify_all();
}

void BatchWorker::PlanAll() {
    // Where the journal cannot be begun, as in a read-only folder, no copy can be made either: the
    // first copy fails as in any run. Should one be made all the same, the first record raises
    // the journal's error before any name is taken.
    try {
        journal_.Begin(flushMode_);
    } catch (const IoError&) {
    }
    const std::size_t count = settings_.names.size();
    std::size_t k = 0;
    for (;;) {
        if (Stopping())
            return;
        // No batch is begun while the window's thread is held up, as by a modal window.
        if (batch_.files.empty() && !batch_.stop && !WaitUntilShown())
            return;
        if (batch_.files.size() < batchLimit_ && k < count) {
            Text original(settings_.names[k]);
            const Text newName =
                IntToPaddedText(NumberOf(k), width_.load(std::memory_order_relaxed), '0') +
                Extension(original);
            try {
                std::optional<Candidate> target = FreeName(newName);
                if (!target && batch_.files.empty()) {
                    // Held by an original still to be deleted: its batch goes first.
                    if (!WaitForFinisher())
                        return;
                    continue;
                }
                if (target) {
                    batchOriginals_.insert(original);
                    batchTargets_.insert(target->name);
                    batch_.endsInFolder = target->heldByFolder;
                    Text hidden = folder_.HiddenName(kHiddenOriginalPrefix,
                                                     hiddenNames_ + static_cast<std::uint32_t>(k));
                    batch_.files.push_back({k,
                                            std::move(original),
                                            LogLine(k, newName),
                                            newName,
                                            std::move(*target),
                                            std::move(hidden),
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            false});
                    ++k;
                    if (!batch_.endsInFolder)
                        continue;
                }
            } catch (const IoError&) {
                batch_.stop = StopFile{k, LogLine(k, newName), {}, std::current_exception()};
            }
        }
        if (batch_.files.empty() && !batch_.stop)
            return;
        PlannedBatch planned = std::exchange(batch_, {});
        batchOriginals_.clear();
        batchTargets_.clear();
        batchOriginalsUpCased_.clear();
        upCasedFiles_ = 0;
        // Where freed blocks may be reused before their delete is committed, no copy is written
        // until the deletes before it are on stable storage.
        if (deletesFirst_ && !WaitForFinisher())
            return;
        CopiedBatch copied;
        const std::optional<Resume> resume = CopyBatch(planned, copied, k);
        HandOver(std::move(copied));
        batchLimit_ = std::min(batchLimit_ * 2, batchFiles_);
        if (!resume)
            return;
        k = resume->index;
        if (resume->afterFinisher && !WaitForFinisher())
            return;
    }
}

std::optional<BatchWorker::Candidate> BatchWorker::FreeName(const Text& wanted) {
    // Names that the batches under way give up or take are free or taken as they will be once
    // those batches are done; a name whose original is still to be deleted waits for that.
    bool heldByFolder = false;
    const auto isFree = [&](const Text& name) -> std::optional<bool> {
        bool held, taken;
        {
            MutexLock lock(mutex_);
            held = finishingOriginals_.contains(name) || namedOriginals_.contains(name);
            taken = finishingTargets_.contains(name);
        }
        if (held || batchOriginals_.contains(name))
            return std::nullopt;
        if (taken || batchTargets_.contains(name))
            return false;
        const std::optional<struct stat> found = folder_.EntryStatus(name);
        if (!found) {
            if (errno != ENOENT)
                throw IoError(errno, folder_.PathOf(name));
            return true;
        }
        if (S_ISDIR(found->st_mode)) {
            heldByFolder = true;
            return true;
        }
        if (HeldUnderAnotherSpelling(name, *found))
            return std::nullopt;
        return false;
    };
    for (int k = 0; k <= kLastCounter; ++k) {
        Text candidate = CandidateName(wanted, k);
        const std::optional<bool> free = isFree(candidate);
        if (!free)
            return std::nullopt;
        if (*free)
            return Candidate{std::move(candidate), k, heldByFolder};
    }
    throw IoError(EEXIST, folder_.PathOf(wanted));
}

bool BatchWorker::HeldUnderAnotherSpelling(const Text& name, const struct stat& found) {
    {
        MutexLock lock(mutex_);
        if (finishingFiles_.contains({found.st_dev, found.st_ino}) ||
            namedFiles_.contains({found.st_dev, found.st_ino}))
            return true;
    }
    for (; upCasedFiles_ < batch_.files.size(); ++upCasedFiles_)
        batchOriginalsUpCased_.insert(UpCasedCopy(batch_.files[upCasedFiles_].original));
    return batchOriginalsUpCased_.contains(UpCasedCopy(name));
}

void BatchWorker::OpenFile(BatchFile& file) {
    using Outcome = BatchFile::Outcome;
    const auto outOfDescriptors = [&] {
        file.outcome = Outcome::kNoDescriptor;
        file.copy.reset();
        file.source.reset();
        MutexLock lock(mutex_);
        file.finisherHeldDescriptors = finishing_ || namedHeld_;
    };
    try {
        file.source.emplace(SourceFile::Open(folder_, file.original));
        switch (file.source->GetState()) {
        case SourceFile::State::kHeldByRun:
            file.outcome = Outcome::kHeld;
            return;
        case SourceFile::State::kNoDescriptor:
            outOfDescriptors();
            return;
        case SourceFile::State::kOpened:
            file.copy.emplace(
                PendingFile::Create(folder_, file.target.name, file.source->Permissions()));
            return;
        default:
            return;
        }
    } catch (const IoError& error) {
        if (OutOfDescriptors(error.Code())) {
            outOfDescriptors();
            return;
        }
        file.outcome = Outcome::kError;
        file.error = std::current_exception();
    } catch (...) {
        file.outcome = Outcome::kError;
        file.error = std::current_exception();
    }
}

void BatchWorker::CopyFile(BatchFile& file) {
    using Outcome = BatchFile::Outcome;
    if (file.outcome == Outcome::kError)
        return;
    try {
        if (file.copy && CopyIntoPending(folder_, *file.source, *file.copy)) {
            CarryOverAttributes(folder_, *file.source, file.copy->Descriptor());
            if (flushMode_ == FlushMode::kEachFile)
                file.copy->Flush();
            file.outcome = Outcome::kCopied;
        } else {
            file.outcome = Outcome::kNotCopied;
            file.copy.reset();
        }
    } catch (...) {
        file.outcome = Outcome::kError;
        file.error = std::current_exception();
    }
}

std::optional<BatchWorker::Resume>
BatchWorker::CopyBatch(PlannedBatch& batch, CopiedBatch& copiedBatch, std::size_t next) {
    using Outcome = BatchFile::Outcome;
    std::vector<BatchFile>& files = batch.files;
    // What is copied goes on as the copied batch.
    const auto handOn = [&](std::optional<Resume> resume) {
        copiedBatch.files = std::move(batch.files);
        copiedBatch.stop = std::move(batch.stop);
        return resume;
    };
    // Side by side, each copy begun in order; the batch is cut after a file that ends the run,
    // and before a file that would take it over its size, that it cannot open for want of
    // descriptors, a second name of a file an earlier batch holds, and the first file once the
    // run is halted.
    std::atomic<std::size_t> cut{files.size()};
    BeginSteps begins(*this, files);
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    std::size_t turn = 0;
    off_t bytes = 0; // of the files begun, counted in turn
    const auto mayBegin = [&](BatchFile& file, std::size_t i) {
        switch (file.outcome) {
        case Outcome::kError:
            return true;
        case Outcome::kHeld:
        case Outcome::kNoDescriptor:
            return false;
        default:
            break;
        }
        {
            MutexLock lock(mutex_);
            if (halted_ || stopping_)
                return false;
        }
        const off_t size = file.source->IsOpen() ? file.source->Stamp().size : 0;
        if (i > 0 && bytes + size > kBatchBytes)
            return false;
        bytes += size;
        return true;
    };
    copiers_.Run(files.size(), copyHelpers_, [&](std::size_t i) {
        BatchFile& file = files[i];
        if (i < cut.load())
            OpenFile(file);
        bool starts = false;
        {
            std::unique_lock lock(turnMutex);
            turnChanged.wait(lock, [&] { return turn == i; });
            starts = i < cut.load() && mayBegin(file, i);
            if (!starts)
                Lower(cut, i);
            ++turn;
        }
        turnChanged.notify_all();
        if (!starts) {
            file.copy.reset();
            file.source.reset();
            return;
        }
        begins.Begun();
        CopyFile(file);
        if (file.outcome == Outcome::kCopied)
            begins.Copied(i);
        else
            Lower(cut, i + 1);
    });

    std::size_t copied = 0;
    while (copied < files.size() && files[copied].outcome == Outcome::kCopied)
        ++copied;
    if (flushMode_ == FlushMode::kNone && copied > 0)
        copyHelpers_ =
            bytes / static_cast<off_t>(copied) >= kParallelCopyBytes ? kHelperThreads : 0;
    const auto stopWithItsLine = [&](StopFile stop) {
        Deliver({{FileStep::Kind::kBegin, static_cast<int>(stop.index), stop.logLine, 0}});
        batch.stop = std::move(stop);
    };
    if (copied == files.size()) {
        if (!batch.stop)
            return handOn(Resume{next, batch.endsInFolder});
        stopWithItsLine(std::move(*batch.stop));
        return handOn(std::nullopt);
    }
    BatchFile& first = files[copied];
    std::optional<Resume> resume;
    batch.stop.reset();
    switch (first.outcome) {
    case Outcome::kNotReached:
    case Outcome::kHeld:
        resume = Resume{first.index, first.outcome == Outcome::kHeld};
        break;
    case Outcome::kNoDescriptor:
        // Once the batches being finished let their descriptors go, there will be enough.
        if (copied > 0 || first.finisherHeldDescriptors) {
            resume = Resume{first.index, true};
            break;
        }
        stopWithItsLine({first.index,
                         std::move(first.logLine),
                         {},
                         std::make_exception_ptr(IoError(EMFILE, folder_.PathOf(first.original)))});
        break;
    case Outcome::kNotCopied:
        batch.stop = StopFile{
            first.index, std::move(first.logLine),
            FailedCopy{folder_.PathOf(first.original), folder_.PathOf(first.target.name)}, nullptr};
        break;
    default:
        batch.stop = StopFile{first.index, std::move(first.logLine), {}, first.error};
    }
    // The copies after the first file not copied are never named.
    while (files.size() > copied)
        files.pop_back();
    return handOn(resume);
}

bool BatchWorker::WaitForFinisher() {
    MutexLock lock(mutex_);
    plannerWaitsForFinisher_ = true;
    finisherChanged_.notify_all();
    // Until the sources of the batches before are closed too: the same file may be a source of
    // the next batch under another of its names.
    while ((finishing_ || namedHeld_ || SourcesToClose()) && !stopping_ && !ended_)
        lock.Wait(plannerChanged_);
    plannerWaitsForFinisher_ = false;
    return !ended_ && !stopping_;
}

void BatchWorker::HandOver(CopiedBatch batch) {
    {
        MutexLock lock(mutex_);
        while (finishing_ && !stopping_)
            lock.Wait(plannerChanged_);
        if (stopping_ || ended_)
            return;
        for (const BatchFile& file : batch.files) {
            finishingOriginals_.insert(file.original);
            finishingTargets_.insert(file.target.name);
            const FileStamp& stamp = file.source->Stamp();
            finishingFiles_.insert({stamp.device, stamp.inode});
        }
        handed_ = std::move(batch);
        finishing_ = true;
    }
    finisherChanged_.notify_all();
}

void BatchWorker::Finish() {
    NameThisThread("zembrin-finish");
    for (;;) {
        std::optional<CopiedBatch> batch;
        {
            MutexLock lock(mutex_);
            // The named batch waits for the next one's flush, unless none comes soon.
            const auto woken = [&]() REQUIRES(mutex_) {
                return handed_ || planningDone_ ||
                       (named_ && (plannerWaitsForFinisher_ || halted_));
            };
            while (!woken()) {
                if (!named_)
                    lock.Wait(finisherChanged_);
                else if (!lock.WaitUntil(finisherChanged_, named_->since + kNamedWait))
                    break;
            }
            if (handed_)
                batch = std::exchange(handed_, std::nullopt);
            else if (!named_)
                break;
            else // no batch is handed over meanwhile, so none follows a run that ends here
                finishing_ = true;
        }
        if (!batch) {
            const bool goOn = FinishNamed();
            {
                MutexLock lock(mutex_);
                finishing_ = false;
                ended_ = ended_ || !goOn;
            }
            plannerChanged_.notify_all();
            continue;
        }
        bool goOn = false;
        try {
            goOn = FinishBatch(*batch);
        } catch (...) {
            end_.error = std::current_exception();
        }
        batch.reset();
        {
            MutexLock lock(mutex_);
            if (named_) {
                namedOriginals_ = std::move(finishingOriginals_);
                namedFiles_ = std::move(finishingFiles_);
                namedHeld_ = true;
            }
            finishingOriginals_.clear();
            finishingTargets_.clear();
            finishingFiles_.clear();
            finishing_ = false;
            ended_ = ended_ || !goOn;
        }
        plannerChanged_.notify_all();
    }
    EndRun();
    {
        MutexLock lock(mutex_);
        while (SourcesToClose())
            lock.Wait(finisherChanged_);
        finished_ = true;
    }
    closerChanged_.notify_all();
    settings_.wake(false);
}

bool BatchWorker::SourcesToClose() const {
    return !toClose_.empty() || closing_;
}

void BatchWorker::Close() {
    NameThisThread("zembrin-close");
    for (;;) {
        std::vector<SourceFile> sources;
        {
            MutexLock lock(mutex_);
            while (toClose_.empty() && !finished_ && !stopping_)
                lock.Wait(closerChanged_);
            if (toClose_.empty())
                return;
            sources = std::move(toClose_);
            toClose_.clear();
            closing_ = true;
        }
        // Closing a deleted file frees it, which takes the file system a while.
        sources.clear();
        {
            MutexLock lock(mutex_);
            closing_ = false;
        }
        finisherChanged_.notify_all();
        plannerChanged_.notify_all();
    }
}

void BatchWorker::HandToCloser(std::vector<BatchFile>& files) {
    {
        MutexLock lock(mutex_);
        // One batch's sources at a time, as the descriptors are counted.
        while (SourcesToClose() && !stopping_)
            lock.Wait(finisherChanged_);
        for (BatchFile& file : files)
            if (file.source) {
                toClose_.push_back(std::move(*file.source));
                file.source.reset();
            }
    }
    closerChanged_.notify_all();
}

void BatchWorker::EndRun() {
    {
        MutexLock lock(mutex_);
        if (plannerError_ && !end_.error)
            end_.error = plannerError_;
    }
    // One flush makes the last deletes and the journal's removal durable together: a power cut
    // before it leaves both undone, and the next run finishes them.
    journal_.Remove();
    if (deletedAny_ && flushMode_ != FlushMode::kNone) {
        try {
            folder_.Flush(settings_.dir);
        } catch (const IoError&) {
            if (!end_.error)
                end_.error = std::current_exception();
        }
    }
}

void BatchWorker::FlushFileSystem() {
    if (const int error = ProbeFolderCall(FolderCall::kFlushFileSystem, Text()))
        throw IoError(error, settings_.dir);
    if (const int error = SyncFileSystem(folder_.Descriptor()))
        throw IoError(error, settings_.dir);
}

void BatchWorker::RecordInJournal(const std::vector<BatchFile>& files) {
    std::vector<JournalEntry> entries;
    entries.reserve(files.size());
    for (const BatchFile& file : files) {
        const FileStamp& stamp = file.source->Stamp();
        entries.push_back(
            {file.original, file.target.name, file.hiddenName, stamp.size, stamp.modified});
    }
    journal_.Record(entries, flushMode_);
}

void BatchWorker::Publish(std::vector<BatchFile>& files, std::size_t i) {
    BatchFile& file = files[i];
    for (;;) {
        try {
            file.copy->Publish();
            return;
        } catch (const IoError& error) {
            // A folder of that name does not count as taken, yet holds the name.
            if (error.Code() != EEXIST || folder_.LookUp(file.target.name) != EEXIST)
                throw;
        }
        // Taken by another program since it was looked up.
        for (;;) {
            if (++file.target.counter > kLastCounter)
                throw IoError(EEXIST, folder_.PathOf(file.wanted));
            Text name = CandidateName(file.wanted, file.target.counter);
            {
                MutexLock lock(mutex_);
                if (finishingTargets_.contains(name))
                    continue;
            }
            const int state = folder_.LookUp(name);
            if (state == EEXIST)
                continue;
            if (state != 0)
                throw IoError(state, folder_.PathOf(name));
            {
                MutexLock lock(mutex_);
                finishingTargets_.insert(name);
            }
            file.copy->Retarget(name);
            file.target.name = std::move(name);
            break;
        }
        // As the first record before the first name: a kill or a power cut once the copy has this
        // name leaves a record of it.
        RecordInJournal(files);
        if (flushMode_ == FlushMode::kFileSystem)
            FlushFileSystem();
        else if (flushMode_ == FlushMode::kEachFile)
            folder_.Flush(settings_.dir);
    }
}

// Where a flush of the file system makes everything durable (kFileSystem), batch N goes:
//   record N in the journal, flush S(N): the copies of N and its record are durable, and so are
//   the names of N-1 and the deletes of N-2;
//   delete the originals of N-1 (their names were given before S(N));
//   give N its names, and keep N as the named batch until S(N+1), or until a flush of the
//   folder of its own when no batch follows soon (the planner waits for the finisher, the window
//   is halted, the run ends, or kNamedWait passes).
// So every original is deleted after a flush that followed its copy's name. The journal's three
// slots are written in turn: record N+3 overwrites record N and is written after S(N+2), which
// follows the deletes of N. A record written again because a name was taken meanwhile, before the
// copy takes the next counter's name, is followed by a flush at once, so the record it replaces
// is free, and so are those whose deletes came before it. Elsewhere a batch is recorded, flushed,
// named, the folder flushed and the originals deleted, and a batch's record written again is
// followed by a flush of the folder: record N+3 is written after the folder's flush for N+1 or a
// later one, which follows the deletes of N. Where deletes must precede writes (deletesFirst_), a
// kFileSystem batch goes the same way, with a flush of the file system after its deletes, and the
// next batch is copied only after that.
bool BatchWorker::FinishBatch(CopiedBatch& batch) {
    std::vector<BatchFile>& files = batch.files;
    std::size_t named = 0;
    std::exception_ptr publishError;
    if (files.empty()) {
        if (!FinishNamed())
            return false;
    } else {
        try {
            RecordInJournal(files);
            if (flushMode_ == FlushMode::kFileSystem)
                FlushFileSystem();
        } catch (const IoError&) {
            const std::exception_ptr error = std::current_exception();
            files.clear();
            if (FinishNamed())
                end_.error = error;
            return false;
        }
        if (named_ && !DeleteNamed()) {
            files.clear();
            return false;
        }
        try {
            for (; named < files.size(); ++named)
                Publish(files, named);
        } catch (const IoError&) {
            publishError = std::current_exception();
        }
    }
    if (flushMode_ == FlushMode::kFileSystem && !deletesFirst_ && named > 0 &&
        named == files.size() && !publishError && !batch.stop) {
        // Named, a copy needs no descriptor until its flush; its status tells it from another
        // program's file should its name have to be taken back.
        for (BatchFile& file : files)
            if ((file.namedCopy = FileStatus(file.copy->Descriptor())))
                file.copy.reset();
        named_ = NamedBatch{std::move(files), std::chrono::steady_clock::now()};
        return true;
    }
    if (named > 0 && flushMode_ != FlushMode::kNone) {
        try {
            folder_.Flush(settings_.dir);
        } catch (const IoError&) {
            for (std::size_t i = 0; i < named; ++i)
                WithdrawName(folder_, *files[i].copy);
            files.clear();
            end_.error = std::current_exception();
            return false;
        }
    }
    if (!DeleteAndShow(files, named))
        return false;
    if (deletesFirst_ && named > 0)
        FlushFileSystem();
    if (publishError) {
        end_.error = publishError;
        return false;
    }
    if (batch.stop) {
        end_.failedCopy = std::move(batch.stop->failedCopy);
        end_.error = batch.stop->error;
        return false;
    }
    return true;
}

bool BatchWorker::DeleteAndShow(std::vector<BatchFile>& files, std::size_t named) {
    // Each source is let go, and its lease with it, once its delete is done, by the closer.
    std::vector<std::exception_ptr> deleteErrors(named);
    for (std::size_t i = 0; i < named; ++i) {
        try {
            DeleteCopiedFile(folder_, *files[i].source, files[i].hiddenName);
        } catch (...) {
            deleteErrors[i] = std::current_exception();
        }
        files[i].copy.reset();
    }
    while (files.size() > named)
        files.pop_back();
    HandToCloser(files);
    deletedAny_ = deletedAny_ || named > 0;

    const std::size_t count = settings_.names.size();
    std::vector<FileStep> steps;
    for (std::size_t i = 0; i < named; ++i) {
        if (deleteErrors[i]) {
            end_.error = deleteErrors[i];
            Deliver(std::move(steps));
            return false;
        }
        const std::size_t index = files[i].index;
        steps.push_back({FileStep::Kind::kDone,
                         static_cast<int>(index),
                         {},
                         static_cast<int>((index + 1) * 100 / count)});
    }
    Deliver(std::move(steps));
    return true;
}

bool BatchWorker::DeleteNamed() {
    NamedBatch batch = std::move(*named_);
    named_.reset();
    const bool deleted = DeleteAndShow(batch.files, batch.files.size());
    ReleaseNamed(deleted);
    return deleted;
}

bool BatchWorker::FinishNamed() {
    if (!named_)
        return true;
    try {
        folder_.Flush(settings_.dir);
    } catch (const IoError&) {
        for (BatchFile& file : named_->files) {
            if (file.copy)
                WithdrawName(folder_, *file.copy);
            else
                WithdrawName(folder_, file.target.name, *file.namedCopy);
        }
        named_.reset();
        end_.error = std::current_exception();
        ReleaseNamed(false);
        return false;
    }
    return DeleteNamed();
}

// A run that ends here ends before the planner, woken, can hand over a batch planned with the
// names let go.
void BatchWorker::ReleaseNamed(bool goOn) {
    {
        MutexLock lock(mutex_);
        ended_ = ended_ || !goOn;
        namedOriginals_.clear();
        namedFiles_.clear();
        namedHeld_ = false;
    }
    plannerChanged_.notify_all();
}
