#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/instance_lock.h"
#include "testutils.h"

using testutils::TempDir;

namespace {

// Points XDG_RUNTIME_DIR somewhere for one test and puts the old value back.
class RuntimeDir {
public:
    explicit RuntimeDir(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_ = old;
        if (value)
            setenv("XDG_RUNTIME_DIR", value, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDir() {
        if (old_)
            setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> old_;
};

std::string UniqueName(const char* base) {
    return std::string(base) + "-" + std::to_string(getpid());
}

} // namespace

TEST(InstanceLock, IsHeldUntilItsOwnerEndsAndIsNamedAfterTheProgram) {
    TempDir runtime;
    chmod(runtime.Path().c_str(), 0700);
    RuntimeDir env(runtime.Path().c_str());
    {
        InstanceLock first("zembrin");
        EXPECT_EQ(first.GetState(), InstanceLock::State::Acquired);
        EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(InstanceLock("zembrin-copy").GetState(), InstanceLock::State::Acquired);
        EXPECT_TRUE(std::filesystem::exists(runtime / "zembrin.lock"));
    }
    EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::Acquired);
}

TEST(InstanceLock, IsReleasedWhenTheProcessIsKilled) {
    TempDir runtime;
    chmod(runtime.Path().c_str(), 0700);
    RuntimeDir env(runtime.Path().c_str());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock("zembrin");
        char state = lock.GetState() == InstanceLock::State::Acquired ? 'y' : 'n';
        (void)!write(ready[1], &state, 1);
        pause();
        _exit(0);
    }
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'y');
    EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::HeldElsewhere);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::Acquired);
    close(ready[0]);
    close(ready[1]);
}

TEST(PrivateRuntimeFolder, UsesOnlyAFolderThatNobodyElseCanEnter) {
    TempDir shared;
    chmod(shared.Path().c_str(), 0755);
    const std::string name = UniqueName("zembrin-lock-test");
    const std::string fallback = "/tmp/" + name + "-" + std::to_string(geteuid());
    struct Case {
        const char* title;
        const char* runtime;
        std::function<void()> prepareFallback;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"runtime folder open to others: fallback made", shared.Path().c_str(), [] {}, fallback},
        {"relative runtime folder: fallback made", "relative", [] {}, fallback},
        {"no runtime folder: fallback made", nullptr, [] {}, fallback},
        {"fallback open to others", nullptr, [&] { mkdir(fallback.c_str(), 0777); chmod(fallback.c_str(), 0777); },
         std::nullopt},
        {"fallback is a link to a private folder",
         nullptr,
         [&] { ASSERT_EQ(symlink(shared.Path().c_str(), fallback.c_str()), 0); chmod(shared.Path().c_str(), 0700); },
         std::nullopt},
        {"fallback is a file", nullptr, [&] { testutils::WriteFile(fallback, ""); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RuntimeDir env(c.runtime);
        std::filesystem::remove_all(fallback);
        c.prepareFallback();
        EXPECT_EQ(PrivateRuntimeFolder(name), c.expected);
        std::filesystem::remove_all(fallback);
        chmod(shared.Path().c_str(), 0755);
    }
}
