#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/gui/form_description.h"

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

// A window built from its description. Every control is a child whose object name is its name
// in the description; every bound handler is entered through Application::HandleEvent.
class TForm : public QWidget {
    Q_OBJECT
public:
    TForm(const FormDescription& description, const EventHandlers& handlers);

    template <class T> T& Control(std::string_view name) const {
        T* control = findChild<T*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
        Q_ASSERT(control);
        return *control;
    }

    // Shows the form modally and returns its modal result once it is hidden again.
    int ShowModal();
    void SetModalResult(int result);

protected:
    // Asked before the form closes; false keeps it open.
    virtual bool CloseQuery() { return true; }
    void closeEvent(QCloseEvent* event) override;
};
