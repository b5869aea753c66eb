#pragma once

#include "platform/gui/form_description.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QEventLoop;

// A control of this layer takes the properties and links of its description that the builder
// does not handle for every control.
class DescribedControl {
public:
    virtual ~DescribedControl() = default;
    // Applies one kind-specific property; false when the control does not know it.
    virtual bool ApplyProperty(std::string_view name, std::string_view value);
    // Applies a property that names another control (FileList, DirList) once all controls exist.
    virtual bool ApplyLink(std::string_view name, QWidget& target);
};

// Event handlers by the names that the description's On... properties give.
using EventHandlers = std::map<std::string, std::function<void()>, std::less<>>;

// The result a modal form ends with.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A window built from its description. Every control is a child whose object name is its name
// in the description; every bound handler is entered through Application::HandleEvent.
//
// Form properties: Caption, BorderStyle (bsSizeable, bsDialog: fixed size), Color, Font.Name,
// Font.Height, Font.Style, Font.Color, ShowHint, Position (poDesigned, poScreenCenter) and
// ActiveControl (the control that has the focus first). Left and top -1, -1 or poScreenCenter
// centre the form on the screen the first time it is shown; afterwards it reappears where it was.
// Controls take Visible, Color, Hint, ShowHint, ParentShowHint, ParentColor, ParentFont,
// Font.Name, Font.Height, Font.Style, Font.Color, Cursor, TabOrder and On... events (OnClick of
// buttons); everything else goes to the control's ApplyProperty, then to ApplyLink when the value
// names another control of the form.
class TForm : public QWidget {
    Q_OBJECT
public:
    TForm(const FormDescription& description, const EventHandlers& handlers);
    ~TForm() override;

    template <class T> T& Control(std::string_view name) const {
        T* control = findChild<T*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
        Q_ASSERT(control);
        return *control;
    }

    // Shows the form modally and returns its modal result once it is hidden again: the result a
    // button or SetModalResult gave, mrCancel when it was closed otherwise.
    int ShowModal();
    // A non-zero result closes a modal form (when CloseQuery allows it).
    void SetModalResult(int result);
    int ModalResult() const { return modalResult_; }

protected:
    // Asked before the form closes; false keeps it open.
    virtual bool CloseQuery() { return true; }
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Enter that no control took presses the default button; Alt+F4 closes the form.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool centreOnFirstShow_ = false;
    bool shownBefore_ = false;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
};

// Values as the description writes them.
QString ToQString(std::string_view text);
std::optional<bool> BoolFromText(std::string_view text); // True, False
std::optional<int> IntFromText(std::string_view text);   // 12, -11
// clSilver, clNavy, ... (the 16 fixed colours), clBtnFace, clWindow, clWindowText, ... (the
// desktop's colours), or $00BBGGRR.
std::optional<QColor> ColorFromText(std::string_view text);
