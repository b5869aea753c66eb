#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// The lines of a log in one growing buffer: a line of Latin-1 characters one byte a character,
// any other line in UTF-16, and one end offset a line. The lines are also addressed as one text,
// each followed by '\n' but the last: its offsets are UTF-16 units, as a screen reader counts.
class LogLines {
public:
    qsizetype Count() const { return ends_.size(); }
    void Append(QStringView line);
    void Clear();

    QString At(qsizetype line) const;
    qsizetype Length(qsizetype line) const;
    // Where a line begins in the joined text; Start(Count()) is one past the last line's '\n'.
    qsizetype Start(qsizetype line) const;
    // The line holding an offset of the joined text, a line's own '\n' included.
    qsizetype LineAt(qsizetype offset) const;

private:
    static constexpr qsizetype Stride = 64; // lines between two remembered starts

    qsizetype ByteStart(qsizetype line) const { return line == 0 ? 0 : ends_[line - 1] >> 1; }
    bool Wide(qsizetype line) const { return ends_[line] & 1; }

    QByteArray bytes_;
    QList<qint64> ends_;   // where each line ends in bytes_, times two, plus one for UTF-16
    QList<qint64> starts_; // Start() of every Stride-th line
    qsizetype end_ = 0;    // Start(Count())
};
