#include "platform/sys/io_error.h"

#include <cerrno>
#include <cstring>

#include "platform/sys/display_name.h"

namespace {

std::string Describe(int code, const std::string& path) {
    std::string text = std::strerror(code);
    if (!path.empty())
        text += ": " + DisplayName(path);
    return text;
}

} // namespace

IoError::IoError(int code, const std::string& path)
    : std::runtime_error(Describe(code, path)), code_(code) {}

void ThrowIoError(const std::string& path) {
    throw IoError(errno, path);
}
