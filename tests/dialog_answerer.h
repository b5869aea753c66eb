#pragma once

// Answers the modal message boxes of the code under test with a key, as a user would, and
// records what each box said.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <vector>

class DialogAnswerer {
public:
    struct Box {
        QString name;
        QString caption;
        QString text;
    };

    explicit DialogAnswerer(Qt::Key key = Qt::Key_Return) : key_(key) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start(5);
    }

    void SetKey(Qt::Key key) { key_ = key; }
    const std::vector<Box>& Boxes() const { return boxes_; }
    void Clear() { boxes_.clear(); }

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes_.push_back({box->objectName(), box->windowTitle(), box->text()});
        QTest::keyClick(box, key_);
    }

    Qt::Key key_;
    QTimer timer_;
    std::vector<Box> boxes_;
};
