#pragma once

// Answering the modal windows of the code under test from inside their own event loop, as a
// user would, so that a test never waits on one.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// What a modal window showed when it opened; the message box fields stay empty for another kind.
struct SeenModal {
    QString objectName;
    QString caption;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QRect geometry;
    const QWindow* owner = nullptr; // the window it is a dialog of
};

// Hands every modal window that opens while it lives, once per opening, to the answer, which
// runs inside the window's own event loop, and records what each window showed. A window that
// the answer leaves open fails the test giveUpAfter milliseconds later and is then closed, so
// that the test ends instead of waiting for ever.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<void(QWidget&)> answer, int giveUpAfter = 5000)
        : answer_(std::move(answer)), giveUpAfter_(giveUpAfter) {
        qApp->installEventFilter(this);
    }
    // Presses the key in every modal window.
    explicit ModalAnswerer(Qt::Key key)
        : ModalAnswerer([this](QWidget& modal) { QTest::keyClick(&modal, key_); }) {
        key_ = key;
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    void SetKey(Qt::Key key) { key_ = key; }
    const std::vector<SeenModal>& Seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->isModal()) {
            const int opening = ++openings_[window];
            QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(window), opening] {
                Answer(modal, opening);
            });
        }
        return false;
    }

private:
    void Answer(const QPointer<QWidget>& modal, int opening) {
        if (!modal || !modal->isVisible())
            return;
        seen_.push_back(See(*modal));
        answer_(*modal);
        if (modal && modal->isVisible())
            QTimer::singleShot(giveUpAfter_, this, [this, modal, opening] {
                if (!modal || !modal->isVisible() || openings_[modal] != opening)
                    return;
                QTest::qFail(qPrintable("the modal window " + modal->objectName() +
                                        " stayed open after its answer"),
                             __FILE__, __LINE__);
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->hide();
            });
    }

    static SeenModal See(QWidget& modal) {
        SeenModal seen;
        seen.objectName = modal.objectName();
        seen.caption = modal.windowTitle();
        seen.geometry = modal.frameGeometry();
        if (const QWindow* window = modal.windowHandle())
            seen.owner = window->transientParent();
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            seen.text = box->text();
            seen.textFormat = box->textFormat();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            if (box->defaultButton())
                seen.defaultButton = box->standardButton(box->defaultButton());
        }
        return seen;
    }

    std::function<void(QWidget&)> answer_;
    int giveUpAfter_;
    Qt::Key key_ = Qt::Key_Return;
    std::vector<SeenModal> seen_;
    std::map<QObject*, int> openings_;
};
