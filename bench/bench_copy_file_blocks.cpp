// Copy throughput of CopyFileBlocks on a 1 GiB file in the page cache against a plain
// read/write loop with the same 16 KiB buffer, and the cost of the flush on its own; then the
// time and the space on disk of a copy of a sparse 1 GiB file that holds 2 MiB of data, against
// the same plain loop.
//
// The files go to $ZEMBRIN_BENCH_DIR, else /dev/shm, else /tmp: the first with 2 GiB free.
// Every copy is timed on its own; the repetitions of the three are interleaved in random order,
// so that a change of machine load hits all three; the ratios use the fastest of each.

#include "file_system_name.h"
#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"
#include "util/files.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileSize = std::size_t{1} << 30;
constexpr std::size_t kBlockSize = 16384;
constexpr int kRepetitions = 5;
constexpr const char* kPlain = "PlainLoop";
constexpr const char* kPlainFlushed = "PlainLoopThenFsync";
constexpr const char* kCopy = "CopyFileBlocks";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<std::string> ChooseFolder() {
    std::vector<std::string> candidates = {"/dev/shm", "/tmp"};
    // A chosen folder replaces the list instead of leading it: when it lacks the space the result
    // is empty, and the other two are not tried.
    if (const char* chosen = std::getenv("ZEMBRIN_BENCH_DIR"))
        candidates = {chosen};
    for (const std::string& folder : candidates) {
        struct statvfs space {};
        // f_bavail counts free blocks in units of f_frsize. The source and one target take 1 GiB
        // each and a quarter is spare; this is enough because each target is removed before the
        // next copy starts.
        if (statvfs(folder.c_str(), &space) == 0 &&
            static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize) >=
                2.25 * static_cast<double>(kFileSize))
            return folder;
    }
    return std::nullopt;
}

// A fresh folder for the benchmark's files, removed with them.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& base) {
        std::string pattern = base + "/zembrin-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so it needs a buffer of its own.
        // If it fails the constructor throws, and the destructor, with its remove_all, does not
        // run.
        if (!mkdtemp(pattern.data()))
            ThrowIoError(base);
        path_ = pattern;
    }
    ~BenchFolder() {
        // The overload with an error code does not report a failed removal by throwing. This
        // matters because the destructor also runs while an exception from a copy unwinds, where a
        // second one would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would be a second owner, and the first of the two to go would delete the folder under
    // the other.
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteSource(const std::string& path) {
    const FileDescriptor out = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    if (!out.IsOpen())
        ThrowIoError(path);
    std::string chunk(1 << 20, '\0');
    std::uint32_t state = 1;
    // A linear congruential generator; the unsigned arithmetic wraps at 32 bits. The top byte is
    // used because the low bits of such a generator repeat after short periods. The first step
    // gives 1664525 + 1013904223 = 1015568748, whose top byte is 60.
    for (char& byte : chunk) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    // The same 1 MiB chunk is written 1,024 times. The file size has to be a multiple of the
    // chunk, or the last pass would write past it.
    for (std::size_t written = 0; written < kFileSize; written += chunk.size())
        if (const int error = WriteAll(out.Get(), chunk.data(), chunk.size()); error != 0)
            throw IoError(error, path);
}

// The baseline: read and write with one 16 KiB buffer, nothing else; with `flush`, then the
// same fsync of the file and its folder as CopyFileBlocks does. Returns the time of the flush.
double PlainCopy(const std::string& source, const std::string& target, const std::string& folder,
                 bool flush) {
    const FileDescriptor in = OpenFile(source, O_RDONLY | O_CLOEXEC);
    const FileDescriptor out = OpenFile(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    if (!in.IsOpen() || !out.IsOpen())
        ThrowIoError(target);
    std::array<char, kBlockSize> buffer;
    ssize_t count;
    // A read can return less than the buffer holds, so the write takes the count and not the
    // buffer size. With full reads, 1 GiB takes 65,536 rounds. A short write counts as a failure.
    while ((count = read(in.Get(), buffer.data(), buffer.size())) > 0)
        if (write(out.Get(), buffer.data(), static_cast<std::size_t>(count)) != count)
            ThrowIoError(target);
    if (!flush)
        return 0;
    // The clock starts after the last write, so the result holds the flush and the opening of the
    // folder, but not the copying.
    const Clock::time_point start = Clock::now();
    const FileDescriptor dir = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file's fsync alone need not bring its new directory entry to disk; the folder's does
    // that.
    if (fsync(out.Get()) != 0 || fsync(dir.Get()) != 0)
        ThrowIoError(target);
    return SecondsSince(start);
}

// A file of kFileSize bytes that holds 1 MiB of data at its start and 1 MiB at its middle.
void WriteSparseSource(const std::string& path) {
    const FileDescriptor out = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    const std::string chunk(1 << 20, 'd');
    for (const off_t offset : {off_t{0}, off_t(kFileSize / 2)})
        if (!out.IsOpen() ||
            pwrite(out.Get(), chunk.data(), chunk.size(), offset) != ssize_t(chunk.size()))
            ThrowIoError(path);
    if (ftruncate(out.Get(), off_t(kFileSize)) != 0)
        ThrowIoError(path);
}

// The space a file takes on disk, in MiB.
double MiBOnDisk(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        ThrowIoError(path);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system: 4,096 of
    // them are 2 MiB.
    return static_cast<double>(status.st_blocks) * 512 / (1 << 20);
}

void CompareSparseCopies(const BenchFolder& folder) {
    const std::string source = folder / "sparse.bin";
    const std::string target = folder / "000002.bin";
    WriteSparseSource(source);
    Clock::time_point start = Clock::now();
    PlainCopy(source, target, folder.Path(), false);
    const double plain = SecondsSince(start);
    const double plainSpace = MiBOnDisk(target);
    static_cast<void>(RemoveFile(target));
    start = Clock::now();
    FileStamp copied;
    if (!CopyFileBlocks(source, target, copied))
        throw std::runtime_error("CopyFileBlocks returned false");
    const double copy = SecondsSince(start);
    std::printf("\nsparse 1 GiB file holding 2 MiB of data (%.1f MiB on disk):\n",
                MiBOnDisk(source));
    std::printf("  plain read/write loop  %8.1f ms  %8.1f MiB on disk\n", plain * 1e3, plainSpace);
    std::printf("  CopyFileBlocks         %8.1f ms  %8.1f MiB on disk\n", copy * 1e3,
                MiBOnDisk(target));
    std::printf("time ratio CopyFileBlocks / plain loop: %.3f\n", copy / plain);
    static_cast<void>(RemoveFile(target));
    static_cast<void>(RemoveFile(source));
}

// Times each copy alone; removing the target is not timed.
template <typename Copy>
void TimeCopies(benchmark::State& state, const std::string& target, Copy copy) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        try {
            copy();
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        state.SetIterationTime(SecondsSince(start));
        static_cast<void>(RemoveFile(target));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// The console table, then the ratios from the fastest repetition of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as the mean and the
            // standard deviation. They have to stay out: a standard deviation is usually far
            // smaller than a copy's time and would win as the fastest.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            Keep(fastest_, name, seconds);
            // Only the loop with the flush sets this counter. Its minimum is kept apart, so it may
            // come from another repetition than the fastest copy.
            if (const auto flush = run.counters.find("flush_s"); flush != run.counters.end())
                Keep(fastestFlush_, name, flush->second.value);
        }
        // The base class prints the table; without this call the runs would be collected but not
        // shown.
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios(const std::string& target) const {
        if (!fastest_.count(kPlain) || !fastest_.count(kPlainFlushed) || !fastest_.count(kCopy))
            return;
        const double plain = fastest_.at(kPlain);
        const double plainFlushed = fastest_.at(kPlainFlushed);
        const double copy = fastest_.at(kCopy);
        const double gib = static_cast<double>(kFileSize) / (1 << 30);
        std::printf("\nfastest of %d copies of 1 GiB in %s:\n", kRepetitions, target.c_str());
        std::printf("  plain read/write loop             %8.1f ms  %6.2f GiB/s\n", plain * 1e3,
                    gib / plain);
        std::printf("  plain loop, then fsync file+folder %7.1f ms  %6.2f GiB/s\n",
                    plainFlushed * 1e3, gib / plainFlushed);
        std::printf("  CopyFileBlocks                    %8.1f ms  %6.2f GiB/s\n", copy * 1e3,
                    gib / copy);
        std::printf("throughput ratio CopyFileBlocks / plain loop: %.3f (target 0.9 or better)\n",
                    plain / copy);
        std::printf("throughput ratio CopyFileBlocks / plain loop with the same flush: %.3f\n",
                    plainFlushed / copy);
        if (fastestFlush_.count(kPlainFlushed))
            std::printf("flush alone (fsync of a 1 GiB file and its folder): %.1f ms\n",
                        fastestFlush_.at(kPlainFlushed) * 1e3);
    }

private:
    static void Keep(std::map<std::string, double>& fastest, const std::string& name,
                     double value) {
        // emplace leaves an existing entry alone and returns it, so the first value is stored and
        // later ones can only lower it: 0.5, 0.4, 0.6 leaves 0.4.
        const auto [it, added] = fastest.emplace(name, value);
        if (!added)
            it->second = std::min(it->second, value);
    }

    std::map<std::string, double> fastest_;
    std::map<std::string, double> fastestFlush_;
};

} // namespace

int main(int argc, char** argv) {
    // Repetitions interleaved unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    const std::optional<std::string> base = ChooseFolder();
    if (!base) {
        std::fprintf(stderr, "needs 2.25 GiB free in $ZEMBRIN_BENCH_DIR, /dev/shm or /tmp\n");
        return 1;
    }
    try {
        const BenchFolder folder(*base);
        const std::string source = folder / "source.bin";
        const std::string target = folder / "000001.bin";
        const std::string where = folder.Path() + " (" + FileSystemName(folder.Path()) + ")";
        std::printf("files in %s\n", where.c_str());
        WriteSource(source);
        // One untimed copy reads the source into the page cache.
        PlainCopy(source, target, folder.Path(), false);
        static_cast<void>(RemoveFile(target));

        const auto configure = [](benchmark::internal::Benchmark* bench) {
            bench->UseManualTime()->Iterations(1)->Repetitions(kRepetitions);
            bench->Unit(benchmark::kMillisecond);
        };
        configure(benchmark::RegisterBenchmark(kPlain, [&](benchmark::State& state) {
            TimeCopies(state, target, [&] { PlainCopy(source, target, folder.Path(), false); });
        }));
        configure(benchmark::RegisterBenchmark(kPlainFlushed, [&](benchmark::State& state) {
            double flush = 0;
            TimeCopies(state, target,
                       [&] { flush += PlainCopy(source, target, folder.Path(), true); });
            state.counters["flush_s"] = flush / static_cast<double>(state.iterations());
        }));
        configure(benchmark::RegisterBenchmark(kCopy, [&](benchmark::State& state) {
            TimeCopies(state, target, [&] {
                FileStamp copied;
                if (!CopyFileBlocks(source, target, copied))
                    throw std::runtime_error("CopyFileBlocks returned false");
            });
        }));

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios(where);
        static_cast<void>(RemoveFile(source));
        CompareSparseCopies(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
