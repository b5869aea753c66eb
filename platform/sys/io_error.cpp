#include "platform/sys/io_error.h"

#include <cerrno>
#include <cstring>

namespace {

std::string Describe(int code, const std::string& path) {
    std::string text = std::strerror(code);
    if (!path.empty())
        text += ": " + path;
    return text;
}

} // namespace

IoError::IoError(int code, const std::string& path)
    : std::runtime_error(Describe(code, path)), code_(code) {}

void ThrowIoError(const std::string& path) {
    throw IoError(errno, path);
}
