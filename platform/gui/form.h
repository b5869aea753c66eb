#pragma once

#include "platform/gui/form_description.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class QEventLoop;

// Event handlers by the names that the description's onClick properties give.
using EventHandlers = std::map<std::string, std::function<void()>, std::less<>>;

// Stops the program with a message on the standard error, in every build: a description that
// cannot be built, or a control looked up by a name the form does not have.
[[noreturn]] void StopOnFormError(const QString& message);

// A window built from its description. Every control is a child whose object name is its name
// in the description (a control docked beside a splitter, and those sharing the rest of its
// area, are children of the splitter's QSplitter, not of their described parent); every bound
// handler is entered through Application::HandleEvent. A link,
// handler or active control that names nothing of the form stops the program (StopOnFormError),
// as does a handler given but bound to no control.
//
// A form placed as designed keeps its place and size on the screen unless it would not fit
// inside the screen's available area; it is then shrunk to fit, down to its minimum size, and
// moved inside it. A sizeable form's minimum size keeps every control in view. A centred form
// is centred the first time it is shown, fitted so too; afterwards it reappears where it was.
class TForm : public QWidget {
    Q_OBJECT
public:
    TForm(const form::Form& description, const EventHandlers& handlers);
    ~TForm() override;

    // The control of that name and kind; the program stops when there is none.
    template <class T> T& Control(std::string_view name) const {
        T* control = findChild<T*>(QString::fromUtf8(name));
        if (!control)
            StopOnFormError(objectName() + ": no control " + QString::fromUtf8(name) + " of kind " +
                            T::staticMetaObject.className());
        return *control;
    }

    // Shows the form modally and returns its modal result once it is hidden again: the result a
    // button or SetModalResult gave, ModalResult::Cancel when it was closed otherwise.
    ModalResult ShowModal();
    // A result other than None closes a modal form (when CloseQuery allows it).
    void SetModalResult(ModalResult result);

protected:
    // Asked before the form closes; false keeps it open.
    virtual bool CloseQuery() { return true; }
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Enter that no control took presses the default button; Alt+F4 closes the form.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shrinks the window to the area, no smaller than its minimum size, and moves it inside, as
    // near to `at` (its frame's top-left corner) as it fits.
    void FitInto(const QRect& area, QPoint at);

    bool centreOnFirstShow_ = false;
    bool shownBefore_ = false;
    bool fitWhenFramed_ = false; // once the window manager's frame is known
    ModalResult modalResult_ = ModalResult::None;
    QEventLoop* modalLoop_ = nullptr;
};
