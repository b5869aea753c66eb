#pragma once

#include "platform/sys/display_name.h"

#include <QString>
#include <string>
#include <string_view>

// The text a view shows for a file name or a path: its DisplayName. Names stay bytes
// everywhere else; this is the one place where a view turns one into a QString.
inline QString DisplayedName(std::string_view name) {
    const std::string shown = DisplayName(name);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}
