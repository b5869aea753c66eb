#pragma once

#include <stdexcept>
#include <string>

// The platform's I/O error: the errno of a failed system call, the system's text for it and
// the path it concerned. It ends the current event handler and reaches the standard error box.
class IoError : public std::runtime_error {
public:
    IoError(int code, const std::string& path);

    int Code() const noexcept { return code_; }

private:
    int code_;
};

// Raises IoError for the current errno.
[[noreturn]] void ThrowIoError(const std::string& path);
