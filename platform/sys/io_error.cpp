/*
 * Turns an errno and the path it concerned into an IoError whose text is the system's message,
 * then the path in its display form.
 */
#include "platform/sys/io_error.h"

#include "platform/sys/display_name.h"
#include "platform/sys/posix_file.h"

#include <cerrno>

namespace {

std::string Describe(int code, const std::string& path) {
    std::string text = ErrorText(code);
    // Without a path the system's text stands alone, with no colon after it.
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
