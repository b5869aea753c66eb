/*
 * Checks that one program name has one lock holder at a time, and that the lock's folder is one
 * other users cannot reach into. The first two tests point XDG_RUNTIME_DIR at a private temporary
 * folder and follow the lock through the end of a scope and through SIGKILL. The folder tests are
 * tables run by CheckFallbacks: for each row it sets the environment, clears the last row's
 * leftovers through Places, prepares the row's folders, then compares the chosen folder and takes
 * two locks there. Environment and folders are shared between rows, so rows must run one after
 * another.
 */
#include "platform/sys/instance_lock.h"
#include "testutils.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testutils::TempDir;

namespace {

// Sets an environment variable for one test, or removes it, and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied before Set, since setenv may invalidate the pointer getenv gave.
        // An unset variable leaves old_ empty, so the destructor removes it again instead of
        // setting it to an empty text.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~EnvVar() { Set(old_ ? old_->c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void Set(const char* value) {
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
    }

    // Only the pointer is kept, so the name has to outlive this object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The process id keeps test processes that run side by side out of each other's folder in /tmp.
std::string UniqueName(const char* base) {
    return std::string(base) + "-" + std::to_string(getpid());
}

} // namespace

TEST(InstanceLock, IsHeldUntilItsOwnerEndsAndIsNamedAfterTheProgram) {
    TempDir runtime;
    // A runtime folder of mode 0755 is passed over for the cache folder, and the lock file would
    // then not be where this test looks.
    chmod(runtime.Path().c_str(), 0700);
    EnvVar env("XDG_RUNTIME_DIR", runtime.Path().c_str());
    {
        InstanceLock first("zembrin");
        EXPECT_EQ(first.GetState(), InstanceLock::State::Acquired);
        // This temporary is gone at the end of the statement while first lives on, so the refusal
        // holds within a single process too.
        EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(InstanceLock("zembrin-copy").GetState(), InstanceLock::State::Acquired);
        EXPECT_TRUE(std::filesystem::exists(runtime / "zembrin.lock"));
    }
    EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::Acquired);
}

TEST(InstanceLock, IsReleasedWhenTheProcessIsKilled) {
    TempDir runtime;
    chmod(runtime.Path().c_str(), 0700);
    EnvVar env("XDG_RUNTIME_DIR", runtime.Path().c_str());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Taken after the fork, so that the child alone owns the lock and its death is what must
        // free it.
        InstanceLock lock("zembrin");
        char state = lock.GetState() == InstanceLock::State::Acquired ? 'y' : 'n';
        (void)!write(ready[1], &state, 1);
        pause();
        // Leaves without the destructors and remaining checks of the test, which are the parent's
        // to run.
        _exit(0);
    }
    char state = 0;
    // Blocks until the child has tried for the lock and reported, so the check below cannot come
    // too early.
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'y');
    EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::HeldElsewhere);
    // SIGKILL lets no destructor run: the release has to come from the system ending the process.
    // Waiting for the child makes sure that has happened before the lock is tried again.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(InstanceLock("zembrin").GetState(), InstanceLock::State::Acquired);
    close(ready[0]);
    close(ready[1]);
}

// A home folder of the test's own, and the folders that the fallbacks take for a program name.
struct Places {
    Places() { chmod(home.Path().c_str(), 0755); }
    ~Places() { Reset(); }
    // Ownership and mode come first, because a row may have given the home to another user or
    // opened it to all. remove_all deletes a symbolic link and not its target, so the folder
    // behind one is removed by its own call.
    void Reset() const {
        chown(home.Path().c_str(), geteuid(), getegid());
        chmod(home.Path().c_str(), 0755);
        std::filesystem::remove_all(cache);
        std::filesystem::remove_all(temp);
        std::filesystem::remove_all(home / "elsewhere");
    }

    // Members are initialized in this order, and the paths below are built from home and name.
    // With process id 4242 and user id 1000, temp is /tmp/zembrin-lock-test-4242-1000.
    TempDir home;
    const std::string name = UniqueName("zembrin-lock-test");
    const std::string cache = home / ".cache";
    const std::string inCache = cache + "/" + name;
    const std::string temp = "/tmp/" + name + "-" + std::to_string(geteuid());
};

// The values index the array of expected folders in CheckFallbacks, so both must keep the same
// order.
enum class Where { Runtime, Cache, Temp, Nowhere };

struct FallbackCase {
    const char* title;
    const char* runtime; // XDG_RUNTIME_DIR, unset when null
    const char* home;    // HOME, unset when null
    // Runs after Places::Reset and before the folder is first asked for, so it starts from an
    // empty home.
    std::function<void()> prepare;
    Where expected;
    std::function<void()> checkAfter = [] {};
};

// The folder each case gives and the lock in it: two starts meet there, or both fail.
void CheckFallbacks(const Places& places, const std::optional<std::string>& privateRuntime,
                    const FallbackCase* begin, const FallbackCase* end) {
    for (const FallbackCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->title);
        // Both variables get their old values back at the end of each turn, so no row sees
        // another's environment.
        EnvVar runtime("XDG_RUNTIME_DIR", c->runtime);
        EnvVar home("HOME", c->home);
        places.Reset();
        c->prepare();
        // Nowhere, the last value, picks the empty optional: no folder is acceptable.
        const std::optional<std::string> expected[] = {privateRuntime, places.inCache, places.temp,
                                                       std::nullopt};
        EXPECT_EQ(PrivateRuntimeFolder(places.name), expected[static_cast<int>(c->expected)]);
        InstanceLock first(places.name);
        // Made while first is still alive; it is refused only if both arrived at the same lock
        // file.
        InstanceLock second(places.name);
        if (c->expected == Where::Nowhere) {
            EXPECT_EQ(first.GetState(), InstanceLock::State::Failed);
        } else {
            EXPECT_EQ(first.GetState(), InstanceLock::State::Acquired);
            EXPECT_EQ(second.GetState(), InstanceLock::State::HeldElsewhere);
        }
        c->checkAfter();
    }
}

void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    // mkdir's mode is cut by the umask, so 0777 under a umask of 022 would give 0755 and the
    // folder would not be writable by others. chmod sets the exact mode.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(PrivateRuntimeFolder, UsesOnlyAFolderThatNobodyElseCanEnterOrCreate) {
    Places places;
    TempDir privateRuntime, shared;
    chmod(privateRuntime.Path().c_str(), 0700);
    chmod(shared.Path().c_str(), 0755);
    const char* home = places.home.Path().c_str();
    const std::string elsewhere = places.home / "elsewhere";
    const FallbackCase cases[] = {
        {"private runtime folder", privateRuntime.Path().c_str(), home, [] {}, Where::Runtime},
        {"runtime folder open to others", shared.Path().c_str(), home, [] {}, Where::Cache},
        {"relative runtime folder", "relative", home, [] {}, Where::Cache},
        {"no runtime folder: cache folder made", nullptr, home, [] {}, Where::Cache},
        {"cache folder readable by others", nullptr, home, [&] { MakeFolder(places.cache, 0755); },
         Where::Cache},
        {"cache folder a link to a folder of the user's own", nullptr, home,
         [&] {
             // The target is private and the user's own, so following the link is acceptable for
             // the cache folder; the same link in place of the temporary folder is refused below.
             MakeFolder(elsewhere, 0700);
             ASSERT_EQ(symlink(elsewhere.c_str(), places.cache.c_str()), 0);
         },
         Where::Cache},
        {"cache folder writable by others", nullptr, home, [&] { MakeFolder(places.cache, 0777); },
         Where::Temp},
        {"cache folder is a file", nullptr, home, [&] { testutils::WriteFile(places.cache, ""); },
         Where::Temp},
        {"program's cache folder open to others", nullptr, home,
         [&] {
             // The outer folder is private, which leaves the mode of the inner one as the only
             // ground for refusal.
             MakeFolder(places.cache, 0700);
             MakeFolder(places.inCache, 0755);
         },
         Where::Temp},
        {"home writable by others", nullptr, home, [&] { chmod(places.home.Path().c_str(), 0777); },
         Where::Temp, [&] { EXPECT_FALSE(std::filesystem::exists(places.cache)); }},
        {"no home", nullptr, nullptr, [] {}, Where::Temp},
        {"relative home", nullptr, "relative", [] {}, Where::Temp},
        {"temporary fallback open to others", nullptr, nullptr,
         [&] { MakeFolder(places.temp, 0777); }, Where::Nowhere},
        {"temporary fallback a link to a private folder", nullptr, nullptr,
         [&] {
             MakeFolder(elsewhere, 0700);
             ASSERT_EQ(symlink(elsewhere.c_str(), places.temp.c_str()), 0);
         },
         Where::Nowhere},
        {"temporary fallback a file", nullptr, nullptr,
         [&] { testutils::WriteFile(places.temp, ""); }, Where::Nowhere},
    };
    CheckFallbacks(places, privateRuntime.Path().c_str(), std::begin(cases), std::end(cases));
}

TEST(PrivateRuntimeFolder, AFolderAnotherUserMadeFirstIsPassedOver) {
    // Only root may give a folder away with chown.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    Places places;
    const char* home = places.home.Path().c_str();
    // Mode 0700 leaves the foreign owner as the only ground for refusal.
    auto makeForeign = [&](const std::string& path) {
        MakeFolder(path, 0700);
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    };
    // In the first row the foreign folder in /tmp does no harm, because the cache folder is usable
    // and comes before it.
    const FallbackCase cases[] = {
        {"temporary fallback made by another user", nullptr, home,
         [&] { makeForeign(places.temp); }, Where::Cache},
        {"home of another user", nullptr, home,
         [&] { ASSERT_EQ(chown(home, nobody->pw_uid, nobody->pw_gid), 0); }, Where::Temp,
         [&] { EXPECT_FALSE(std::filesystem::exists(places.cache)); }},
        {"cache folder of another user", nullptr, home, [&] { makeForeign(places.cache); },
         Where::Temp},
        {"program's cache folder of another user", nullptr, home,
         [&] {
             MakeFolder(places.cache, 0700);
             makeForeign(places.inCache);
         },
         Where::Temp},
        {"no home and the temporary fallback of another user", nullptr, nullptr,
         [&] { makeForeign(places.temp); }, Where::Nowhere},
    };
    // No row sets a runtime folder or expects one, hence the empty optional.
    CheckFallbacks(places, std::nullopt, std::begin(cases), std::end(cases));
}
