/*
 * Packs lines into one byte buffer and finds them again by line number or by offset in the joined
 * text. Append records where each line ends and, once every Stride lines, where a block starts.
 * Start and LineAt jump to a recorded block start and walk on from there, so a lookup passes at
 * most one block of lines.
 */
#include "platform/gui/log_lines.h"

#include <algorithm>
#include <cstring>

void LogLines::Append(QStringView line) {
    // Count() is still the new line's own index here, so this must come before ends_ and end_
    // grow.
    if (Count() % Stride == 0)
        starts_.append(end_);
    const bool wide =
        std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() > 0xFF; });
    const qsizetype at = bytes_.size();
    if (wide) {
        bytes_.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    } else {
        bytes_.resize(at + line.size());
        char* latin1 = bytes_.data() + at;
        for (QChar c : line)
            *latin1++ = char(c.unicode());
    }
    ends_.append(qint64(bytes_.size()) << 1 | qint64(wide));
    end_ += line.size() + 1;
}

// Assigning empty containers gives their memory back; clear() would keep it.
void LogLines::Clear() {
    bytes_ = {};
    ends_ = {};
    starts_ = {};
    end_ = 0;
}

QString LogLines::At(qsizetype line) const {
    const char* from = bytes_.constData() + ByteStart(line);
    const qsizetype bytes = (ends_[line] >> 1) - ByteStart(line);
    if (!Wide(line))
        return QString::fromLatin1(from, bytes);
    // A wide line may start at an odd byte, so it is copied out rather than read in place as
    // UTF-16.
    QString text(bytes / 2, Qt::Uninitialized);
    std::memcpy(text.data(), from, size_t(bytes));
    return text;
}

qsizetype LogLines::Length(qsizetype line) const {
    const qsizetype bytes = (ends_[line] >> 1) - ByteStart(line);
    return Wide(line) ? bytes / 2 : bytes;
}

qsizetype LogLines::Start(qsizetype line) const {
    if (line == Count())
        return end_;
    qsizetype start = starts_[line / Stride];
    for (qsizetype before = line - line % Stride; before < line; ++before)
        start += Length(before) + 1;
    return start;
}

qsizetype LogLines::LineAt(qsizetype offset) const {
    if (Count() == 0)
        return 0;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    // An offset below 0 would give block -1; it is taken to block 0.
    const qsizetype block = std::max<qsizetype>(0, after - starts_.begin() - 1);
    qsizetype line = block * Stride;
    qsizetype start = starts_[block];
    while (line + 1 < Count() && start + Length(line) + 1 <= offset) {
        start += Length(line) + 1;
        ++line;
    }
    return line;
}
