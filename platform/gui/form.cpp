#include "platform/gui/form.h"

#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/directory_list_box.h"
#include "platform/gui/dock_layout.h"
#include "platform/gui/drive_combo_box.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/filter_combo_box.h"
#include "platform/gui/gauge.h"
#include "platform/gui/image.h"
#include "platform/gui/list_box.h"
#include "platform/gui/panels.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

bool DescribedControl::ApplyProperty(std::string_view, std::string_view) {
    return false;
}

bool DescribedControl::ApplyLink(std::string_view, QWidget&) {
    return false;
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<bool> BoolFromText(std::string_view text) {
    if (text == "True")
        return true;
    if (text == "False")
        return false;
    return std::nullopt;
}

std::optional<int> IntFromText(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<QColor> ColorFromText(std::string_view text) {
    static constexpr std::pair<std::string_view, QRgb> kFixed[] = {
        {"clBlack", 0x000000}, {"clMaroon", 0x800000},  {"clGreen", 0x008000},
        {"clOlive", 0x808000}, {"clNavy", 0x000080},    {"clPurple", 0x800080},
        {"clTeal", 0x008080},  {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
        {"clRed", 0xFF0000},   {"clLime", 0x00FF00},    {"clYellow", 0xFFFF00},
        {"clBlue", 0x0000FF},  {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},
        {"clWhite", 0xFFFFFF},
    };
    for (const auto& [name, rgb] : kFixed)
        if (text == name)
            return QColor(rgb);

    static constexpr std::pair<std::string_view, QPalette::ColorRole> kDesktop[] = {
        {"clBtnFace", QPalette::Button},      {"clBtnText", QPalette::ButtonText},
        {"clBtnShadow", QPalette::Dark},      {"clBtnHighlight", QPalette::Light},
        {"clWindow", QPalette::Base},         {"clWindowText", QPalette::Text},
        {"clHighlight", QPalette::Highlight}, {"clHighlightText", QPalette::HighlightedText},
        {"clInfoBk", QPalette::ToolTipBase},  {"clInfoText", QPalette::ToolTipText},
    };
    for (const auto& [name, role] : kDesktop)
        if (text == name)
            return QApplication::palette().color(role);

    // $00BBGGRR
    if (text.size() == 9 && text[0] == '$') {
        unsigned value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data() + 1, end, value, 16);
        if (error == std::errc() && stop == end && value <= 0xFFFFFF)
            return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int(value >> 16));
    }
    return std::nullopt;
}

namespace {

QWidget* CreateControl(ControlKind kind, QWidget* parent) {
    switch (kind) {
    case ControlKind::GroupBox:
        return new TGroupBox(parent);
    case ControlKind::Panel:
        return new TPanel(parent);
    case ControlKind::Splitter:
        return new TSplitter(parent);
    case ControlKind::Label:
        return new TLabel(parent);
    case ControlKind::SpeedButton:
        return new TSpeedButton(parent);
    case ControlKind::Button:
        return new TButton(parent);
    case ControlKind::SpinEdit:
        return new TSpinEdit(parent);
    case ControlKind::Gauge:
        return new TGauge(parent);
    case ControlKind::RichEdit:
        return new TRichEdit(parent);
    case ControlKind::ListBox:
        return new TListBox(parent);
    case ControlKind::FileListBox:
        return new TFileListBox(parent);
    case ControlKind::DirectoryListBox:
        return new TDirectoryListBox(parent);
    case ControlKind::DriveComboBox:
        return new TDriveComboBox(parent);
    case ControlKind::FilterComboBox:
        return new TFilterComboBox(parent);
    case ControlKind::Image:
        return new TImage(parent);
    }
    return new QWidget(parent);
}

std::optional<Qt::CursorShape> CursorFromText(std::string_view text) {
    static constexpr std::pair<std::string_view, Qt::CursorShape> kCursors[] = {
        {"crDefault", Qt::ArrowCursor},  {"crArrow", Qt::ArrowCursor},
        {"crHSplit", Qt::SplitHCursor},  {"crVSplit", Qt::SplitVCursor},
        {"crHourGlass", Qt::WaitCursor}, {"crHandPoint", Qt::PointingHandCursor},
        {"crIBeam", Qt::IBeamCursor},    {"crCross", Qt::CrossCursor},
    };
    for (const auto& [name, shape] : kCursors)
        if (text == name)
            return shape;
    return std::nullopt;
}

// The background of an edit field or a list is its base colour; other controls are filled
// with their window colour.
void SetControlColor(QWidget& control, const QColor& color) {
    QPalette palette = control.palette();
    if (qobject_cast<QComboBox*>(&control)) {
        palette.setColor(QPalette::Base, color);
        palette.setColor(QPalette::Button, color);
    } else if (qobject_cast<QAbstractScrollArea*>(&control) ||
               qobject_cast<QAbstractSpinBox*>(&control) || qobject_cast<QLineEdit*>(&control)) {
        palette.setColor(QPalette::Base, color);
    } else {
        palette.setColor(QPalette::Window, color);
        control.setAutoFillBackground(true);
    }
    control.setPalette(palette);
}

void SetTextColor(QWidget& control, const QColor& color) {
    QPalette palette = control.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    control.setPalette(palette);
}

// Font.Name, Font.Height (negative: the character height in pixels), Font.Style, Font.Color;
// false for another property or a value that does not parse.
bool ApplyFontProperty(QWidget& control, std::string_view name, std::string_view value) {
    QFont font = control.font();
    if (name == "Font.Name") {
        font.setFamily(ToQString(value));
    } else if (name == "Font.Height") {
        const std::optional<int> height = IntFromText(value);
        if (!height || *height == 0)
            return false;
        font.setPixelSize(std::abs(*height));
    } else if (name == "Font.Style") {
        if (value.size() < 2 || value.front() != '[' || value.back() != ']')
            return false;
        font.setBold(value.find("fsBold") != std::string_view::npos);
        font.setItalic(value.find("fsItalic") != std::string_view::npos);
        font.setUnderline(value.find("fsUnderline") != std::string_view::npos);
        font.setStrikeOut(value.find("fsStrikeOut") != std::string_view::npos);
    } else if (name == "Font.Color") {
        const std::optional<QColor> color = ColorFromText(value);
        if (!color)
            return false;
        SetTextColor(control, *color);
        return true;
    } else if (name == "Font.Charset") {
        return true; // texts are Unicode here
    } else {
        return false;
    }
    control.setFont(font);
    return true;
}

struct HintSetting {
    QString hint;
    std::optional<bool> showHint; // unset: the parent's, unless ParentShowHint is False
    bool parentShowHint = true;
};

// Builds the controls of a description into a form.
class FormBuilder {
public:
    FormBuilder(TForm& form, const FormDescription& description, const EventHandlers& handlers)
        : form_(form), description_(description), handlers_(handlers) {}

    // The form's own Font, Color and ShowHint first, so that its controls inherit them.
    void ApplyFormProperties(bool& centre) {
        for (const Property& property : description_.properties) {
            const std::string_view name = property.name, value = property.value;
            if (name == "Caption") {
                form_.setWindowTitle(ToQString(value));
            } else if (name == "BorderStyle") {
                if (value == "bsDialog") {
                    form_.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint);
                    form_.setFixedSize(form_.size());
                } else if (value == "bsSingle") {
                    form_.setFixedSize(form_.size());
                } else if (value != "bsSizeable") {
                    Unknown(description_.name, property);
                }
            } else if (name == "Color") {
                const std::optional<QColor> color = ColorFromText(value);
                color ? SetControlColor(form_, *color) : Unknown(description_.name, property);
            } else if (name == "ShowHint") {
                const std::optional<bool> show = BoolFromText(value);
                show ? void(formShowHint_ = *show) : Unknown(description_.name, property);
            } else if (name == "Position") {
                if (value == "poScreenCenter" || value == "poDesktopCenter")
                    centre = true;
                else if (value != "poDesigned")
                    Unknown(description_.name, property);
            } else if (name == "ActiveControl") {
                activeControl_ = value;
            } else if (!ApplyFontProperty(form_, name, value)) {
                Unknown(description_.name, property);
            }
        }
    }

    void CreateControls() {
        controls_.emplace_back(description_.name, &form_);
        for (const ControlDescription& control : description_.controls) {
            QWidget* parent = Find(control.parent);
            if (!parent) {
                qWarning("%.*s: no parent %.*s", int(control.name.size()), control.name.data(),
                         int(control.parent.size()), control.parent.data());
                parent = &form_;
            }
            QWidget* widget = CreateControl(control.kind, parent);
            widget->setObjectName(ToQString(control.name));
            widget->setGeometry(control.left, control.top, control.width, control.height);
            if (control.align != Align::None)
                Dock(*parent, *widget, control.align);
            controls_.emplace_back(control.name, widget);
            created_.push_back({&control, widget, parent, {}});
        }
    }

    void ApplyControlProperties() {
        for (Created& control : created_) {
            HintSetting hint;
            std::vector<const Property*> specific;
            for (const Property& property : control.description->properties)
                if (!ApplyCommon(control, property, hint))
                    specific.push_back(&property);
            auto* described = dynamic_cast<DescribedControl*>(control.widget);
            for (const Property* property : specific)
                if (!described || !described->ApplyProperty(property->name, property->value))
                    control.links.push_back(property);
            hints_.emplace_back(control.widget, hint);
        }
    }

    void ApplyLinks() {
        for (Created& control : created_) {
            auto* described = dynamic_cast<DescribedControl*>(control.widget);
            for (const Property* property : control.links) {
                QWidget* target = Find(property->value);
                if (!target || !described || !described->ApplyLink(property->name, *target))
                    Unknown(control.description->name, *property);
            }
        }
        if (!activeControl_.empty()) {
            if (QWidget* target = Find(activeControl_))
                target->setFocus();
            else
                Unknown(description_.name, {"ActiveControl", activeControl_});
        }
    }

    // A hint shows only where ShowHint is True, on the control or, through ParentShowHint,
    // on the nearest parent that sets it, the form last.
    void ApplyHints() {
        for (const auto& [widget, setting] : hints_)
            if (!setting.hint.isEmpty() && EffectiveShowHint(widget))
                widget->setToolTip(setting.hint);
    }

    // TabOrder orders the controls within each parent, as the keyboard visits them: each
    // control, then the controls inside it.
    void ApplyTabOrder() {
        if (tabOrders_.empty())
            return;
        std::vector<QWidget*> chain;
        AppendTabChain(&form_, chain);
        for (size_t i = 1; i < chain.size(); ++i)
            QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

private:
    struct Created {
        const ControlDescription* description;
        QWidget* widget;
        QWidget* parent;
        std::vector<const Property*> links;
    };

    QWidget* Find(std::string_view name) const {
        for (const auto& [controlName, widget] : controls_)
            if (controlName == name)
                return widget;
        return nullptr;
    }

    static void Dock(QWidget& parent, QWidget& control, Align align) {
        auto* layout = dynamic_cast<DockLayout*>(parent.layout());
        if (!layout && !parent.layout())
            layout = new DockLayout(&parent);
        if (!layout) {
            qWarning("%s: its parent has a layout of its own", qPrintable(control.objectName()));
            return;
        }
        layout->AddControl(&control, align);
    }

    bool ApplyCommon(Created& control, const Property& property, HintSetting& hint) {
        QWidget& widget = *control.widget;
        const std::string_view name = property.name, value = property.value;
        if (name == "Visible") {
            const std::optional<bool> visible = BoolFromText(value);
            visible ? widget.setVisible(*visible) : Unknown(control.description->name, property);
        } else if (name == "Color") {
            const std::optional<QColor> color = ColorFromText(value);
            color ? SetControlColor(widget, *color) : Unknown(control.description->name, property);
        } else if (name == "Hint") {
            hint.hint = ToQString(value);
        } else if (name == "ShowHint" || name == "ParentShowHint") {
            const std::optional<bool> flag = BoolFromText(value);
            if (!flag)
                Unknown(control.description->name, property);
            else if (name == "ShowHint")
                hint.showHint = *flag;
            else
                hint.parentShowHint = *flag;
        } else if (name == "ParentColor" || name == "ParentFont") {
            // Qt passes the parent's palette and font on to every control that sets none.
        } else if (name == "Cursor") {
            const std::optional<Qt::CursorShape> shape = CursorFromText(value);
            shape ? widget.setCursor(*shape) : Unknown(control.description->name, property);
        } else if (name == "TabOrder") {
            const std::optional<int> order = IntFromText(value);
            order ? void(tabOrders_.emplace_back(&widget, *order))
                  : Unknown(control.description->name, property);
        } else if (name.size() > 2 && name.substr(0, 2) == "On") {
            Bind(control, property);
        } else if (name.substr(0, 5) == "Font.") {
            if (!ApplyFontProperty(widget, name, value))
                Unknown(control.description->name, property);
        } else {
            return false;
        }
        return true;
    }

    void Bind(Created& control, const Property& property) {
        const auto handler = handlers_.find(property.value);
        auto* button = qobject_cast<QAbstractButton*>(control.widget);
        if (handler == handlers_.end() || property.name != "OnClick" || !button) {
            Unknown(control.description->name, property);
            return;
        }
        QObject::connect(button, &QAbstractButton::clicked, &form_,
                         [run = handler->second] { Application::HandleEvent(run); });
    }

    bool EffectiveShowHint(QWidget* widget) const {
        for (QWidget* at = widget; at && at != &form_; at = at->parentWidget()) {
            const auto setting =
                std::find_if(hints_.begin(), hints_.end(),
                             [at](const auto& entry) { return entry.first == at; });
            if (setting == hints_.end())
                break;
            if (setting->second.showHint)
                return *setting->second.showHint;
            if (!setting->second.parentShowHint)
                return false;
        }
        return formShowHint_;
    }

    void AppendTabChain(QWidget* parent, std::vector<QWidget*>& chain) const {
        std::vector<std::pair<int, QWidget*>> children; // (order, control) in creation order
        for (const Created& control : created_) {
            if (control.parent != parent)
                continue;
            const auto order =
                std::find_if(tabOrders_.begin(), tabOrders_.end(), [&control](const auto& entry) {
                    return entry.first == control.widget;
                });
            children.emplace_back(order == tabOrders_.end() ? INT_MAX : order->second,
                                  control.widget);
        }
        std::stable_sort(children.begin(), children.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [order, child] : children) {
            if (child->focusPolicy() & Qt::TabFocus)
                chain.push_back(child);
            AppendTabChain(child, chain);
        }
    }

    static void Unknown(std::string_view control, const Property& property) {
        qWarning("%.*s: property %.*s = %.*s is not understood", int(control.size()),
                 control.data(), int(property.name.size()), property.name.data(),
                 int(std::min<size_t>(property.value.size(), 80)), property.value.data());
    }

    TForm& form_;
    const FormDescription& description_;
    const EventHandlers& handlers_;
    std::vector<std::pair<std::string_view, QWidget*>> controls_;
    std::vector<Created> created_;
    std::vector<std::pair<QWidget*, HintSetting>> hints_;
    std::vector<std::pair<QWidget*, int>> tabOrders_;
    bool formShowHint_ = false;
    std::string_view activeControl_;
};

} // namespace

TForm::TForm(const FormDescription& description, const EventHandlers& handlers) : QWidget(nullptr) {
    setObjectName(ToQString(description.name));
    resize(description.clientWidth, description.clientHeight);
    centreOnFirstShow_ = description.left == -1 && description.top == -1;
    FormBuilder builder(*this, description, handlers);
    builder.ApplyFormProperties(centreOnFirstShow_); // window flags first: they reset the place
    if (!centreOnFirstShow_)
        move(description.left, description.top);
    builder.CreateControls();
    builder.ApplyControlProperties();
    builder.ApplyLinks();
    builder.ApplyHints();
    builder.ApplyTabOrder();
}

TForm::~TForm() = default;

int TForm::ShowModal() {
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && modalLoop_)
        close();
}

void TForm::closeEvent(QCloseEvent* event) {
    bool allowed = false;
    Application::HandleEvent([this, &allowed] { allowed = CloseQuery(); });
    if (!allowed) {
        event->ignore();
        modalResult_ = mrNone;
        return;
    }
    if (modalLoop_ && modalResult_ == mrNone)
        modalResult_ = mrCancel;
    event->accept();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || shownBefore_)
        return;
    shownBefore_ = true;
    if (!centreOnFirstShow_)
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(std::max(area.left(), area.left() + (area.width() - outer.width()) / 2),
         std::max(area.top(), area.top() + (area.height() - outer.height()) / 2));
}

void TForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (modalLoop_ && !event->spontaneous())
        modalLoop_->exit();
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // Alt+F4 closes the form also where no window manager takes the key.
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (TButton* button : findChildren<TButton*>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
