#pragma once

// Another program that opens a file of a test: a child process, started before the test holds
// anything (a child would inherit the test's descriptors and with them its leases).

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testutils {

class OtherProgram {
public:
    // Starts the child; it opens `path` with `flags` when Open() asks it to, and on Go() writes
    // `text` (if any) into it and ends.
    OtherProgram(const std::string& path, int flags, std::string text = std::string()) {
        int answers[2], orders[2];
        if (pipe2(answers, O_CLOEXEC) != 0 || pipe2(orders, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        pid_ = fork();
        if (pid_ == 0) {
            ::close(answers[0]);
            ::close(orders[1]);
            char order = 0;
            if (::read(orders[0], &order, 1) != 1)
                _exit(1);
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
            char answer = fd >= 0 ? 'y' : 'n';
            if (::write(answers[1], &answer, 1) != 1 || ::read(orders[0], &order, 1) != 1)
                _exit(1);
            _exit(text.empty() || ::write(fd, text.data(), text.size()) == ssize_t(text.size())
                      ? 0
                      : 1);
        }
        ::close(answers[1]);
        ::close(orders[0]);
        answers_ = answers[0];
        orders_ = orders[1];
    }
    ~OtherProgram() {
        ::close(orders_);
        ::close(answers_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    pid_t Pid() const { return pid_; }

    // Makes the child open the file; returns once the open returned, true when it succeeded.
    bool Open() {
        const char order = 'o';
        char answer = 'n';
        return ::write(orders_, &order, 1) == 1 && ::read(answers_, &answer, 1) == 1 &&
               answer == 'y';
    }
    // Makes the child write and end; true when it wrote everything.
    bool Go() {
        const char order = 'g';
        int status = 0;
        const bool sent = ::write(orders_, &order, 1) == 1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int answers_ = -1;
    int orders_ = -1;
};

} // namespace testutils
