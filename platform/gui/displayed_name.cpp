/*
 * Decodes the bytes that DisplayName returns as UTF-8 into a QString.
 */
#include "platform/gui/displayed_name.h"

#include "platform/sys/display_name.h"

QString DisplayedName(std::string_view name) {
    const std::string shown = DisplayName(name);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}
