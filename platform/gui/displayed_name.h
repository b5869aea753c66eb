#pragma once

#include <QString>
#include <string_view>

// The text a view shows for a file name or a path: its DisplayName. Names stay bytes
// everywhere else; this is the one place where a view turns one into a QString.
QString DisplayedName(std::string_view name);
