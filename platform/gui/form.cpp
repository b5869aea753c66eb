#include "platform/gui/form.h"

#include "platform/gui/accessible.h"
#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/directory_list_box.h"
#include "platform/gui/drive_combo_box.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/filter_combo_box.h"
#include "platform/gui/gauge.h"
#include "platform/gui/image.h"
#include "platform/gui/list_box.h"
#include "platform/gui/panels.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "platform/gui/title_bar.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

void StopOnFormError(const QString& message) {
    // The message goes in as an argument, not as the format, so a percent sign in a name or path
    // is printed as it is.
    qFatal("%s", qPrintable(message));
    std::abort(); // qFatal does not return; this tells the compiler so
}

namespace {

// Not for Color::Default, which leaves a control's colour as it is.
QColor ToQColor(Color color) {
    // Both tables follow the order of the Color enumerators from Color::Black on, the fixed
    // colours first. Index 15 is the last fixed colour, and index 16 is the first entry of
    // kDesktop, the button colour.
    static constexpr QRgb kFixed[] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
        0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    static constexpr QPalette::ColorRole kDesktop[] = {
        QPalette::Button,      QPalette::ButtonText,
        QPalette::Dark,        QPalette::Light,
        QPalette::Base,        QPalette::Text,
        QPalette::Highlight,   QPalette::HighlightedText,
        QPalette::ToolTipBase, QPalette::ToolTipText,
    };
    const int index = int(color) - int(Color::Black);
    if (index < int(std::size(kFixed)))
        return QColor(kFixed[index]);
    return QApplication::palette().color(kDesktop[index - int(std::size(kFixed))]);
}

// The enumerator's value is the index, so the table must keep the order of Cursor. Place does not
// call this for Cursor::Default.
Qt::CursorShape ToShape(Cursor cursor) {
    static constexpr Qt::CursorShape kShapes[] = {
        Qt::ArrowCursor,        Qt::SplitHCursor, Qt::SplitVCursor, Qt::WaitCursor,
        Qt::PointingHandCursor, Qt::IBeamCursor,  Qt::CrossCursor,
    };
    return kShapes[int(cursor)];
}

// The background of an edit field or a list is its base colour; other controls are filled
// with their window colour.
void SetControlColor(QWidget& control, Color color) {
    if (color == Color::Default)
        return;
    const QColor value = ToQColor(color);
    QPalette palette = control.palette();
    if (qobject_cast<QComboBox*>(&control)) {
        palette.setColor(QPalette::Base, value);
        palette.setColor(QPalette::Button, value);
    } else if (qobject_cast<QAbstractScrollArea*>(&control) ||
               qobject_cast<QAbstractSpinBox*>(&control)) {
        palette.setColor(QPalette::Base, value);
    } else {
        palette.setColor(QPalette::Window, value);
        control.setAutoFillBackground(true);
    }
    control.setPalette(palette);
}

void SetFont(QWidget& control, const Font& described) {
    // A description that asks for nothing must return here: setBold below would fix the weight and
    // cut the control off from a bold font of its parent. With anything else described, the weight
    // is set as well, to bold or to not bold.
    if (described.name.empty() && described.height == 0 && !described.bold &&
        described.color == Color::Default)
        return;
    QFont font = control.font();
    if (!described.name.empty())
        font.setFamily(QString::fromUtf8(described.name));
    // The sign of the height is dropped: -13 and 13 both give 13 pixels.
    if (described.height != 0)
        font.setPixelSize(std::abs(described.height));
    font.setBold(described.bold);
    control.setFont(font);
    if (described.color != Color::Default) {
        const QColor color = ToQColor(described.color);
        QPalette palette = control.palette();
        // Labels, fields and buttons take their text colour from different palette roles, so all
        // three are set.
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::ButtonText, color);
        control.setPalette(palette);
    }
}

bool Across(Align side) {
    return side == Align::Left || side == Align::Right;
}

// Controls of one side lie from the outside in: tops by their top edge, bottoms by their bottom
// edge from the lowest, lefts by their left edge, rights by their right edge from the rightmost.
bool PlacedBefore(Align side, const QRect& a, const QRect& b) {
    switch (side) {
    case Align::Top:
        return a.top() < b.top();
    case Align::Bottom:
        return a.bottom() > b.bottom();
    case Align::Left:
        return a.left() < b.left();
    default:
        return a.right() > b.right();
    }
}

QBoxLayout* Box(QBoxLayout::Direction direction) {
    auto* box = new QBoxLayout(direction);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

// The controls of a container that keep the place their description gives (the docked ones are
// in its layout): each keeps its left and top and stays clear of the controls docked right and
// bottom; where the container is too narrow for one, it is narrowed, to no less than its least
// width (minimumSizeHint) where it has one.
class FixedPlaces : public QObject {
public:
    FixedPlaces(QWidget& container, std::vector<QWidget*> controls, QSize docked)
        : QObject(&container), container_(container), docked_(docked) {
        for (QWidget* control : controls)
            controls_.push_back({control, control->width()});
        container.installEventFilter(this);
    }

    // The least size of the container that keeps them so.
    QSize Least() const {
        const QMargins frame = container_.contentsMargins();
        QSize least(0, 0);
        for (const Placed& placed : controls_)
            least = least.expandedTo(
                {placed.control->x() + LeastWidth(placed) + docked_.width() + frame.right(),
                 placed.control->y() + placed.control->height() + docked_.height() +
                     frame.bottom()});
        return least;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &container_ && event->type() == QEvent::Resize)
            for (const Placed& placed : controls_) {
                const int room =
                    container_.contentsRect().right() + 1 - docked_.width() - placed.control->x();
                const int width = std::max(LeastWidth(placed), std::min(placed.width, room));
                if (width != placed.control->width())
                    placed.control->resize(width, placed.control->height());
            }
        return false;
    }

private:
    struct Placed {
        QWidget* control;
        int width; // as described
    };

    static int LeastWidth(const Placed& placed) {
        const int hint = placed.control->minimumSizeHint().width();
        return hint > 0 ? std::min(placed.width, hint) : placed.width;
    }

    QWidget& container_;
    QSize docked_; // the extents of the controls docked right and bottom
    std::vector<Placed> controls_;
};

// Builds the controls of a description into a form: each control with its own properties and
// hint in creation order, then the links between them and the tab order. A container's docked
// controls are laid out by Qt's box layouts; a splitter and the control it resizes are a
// SplitterArea. So a docked control beside a splitter, and the controls that share the rest of
// its parent's area, are children of that area (and of a container in it), not of their
// described parent.
class FormBuilder {
public:
    FormBuilder(TForm& form, const form::Form& description, const EventHandlers& handlers)
        : form_(form), description_(description),
          handlers_(handlers), showsHints_{{&form, description.showHint}} {}

    // A text of the description in the user's language: its translation under the form's name,
    // else the text itself.
    QString Tr(std::string_view text) const {
        if (text.empty())
            return {};
        // translate() wants zero-terminated text, which a string_view does not promise; the byte
        // arrays are terminated copies.
        const QByteArray context(description_.name.data(), qsizetype(description_.name.size()));
        const QByteArray source(text.data(), qsizetype(text.size()));
        return QCoreApplication::translate(context.constData(), source.constData());
    }

    // The form's own font, colour and hints first, so that its controls inherit them.
    void ApplyFormProperties() {
        form_.setWindowTitle(Tr(description_.caption));
        if (description_.borderStyle == BorderStyle::Dialog)
            form_.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        // Fixes the size that the constructor has just set, so resize must come before this.
        if (description_.borderStyle != BorderStyle::Sizeable)
            form_.setFixedSize(form_.size());
        SetControlColor(form_, description_.color);
        SetFont(form_, description_.font);
    }

    void CreateControls() { CreateAll(description_.controls, form_); }

    void ApplyLinks() {
        // The links run in creation order, after the last control is made, so a control may name
        // one that is created after it.
        for (const auto& link : links_)
            link();
        // The window is not shown yet; Qt remembers the focus and gives it when the window becomes
        // active.
        if (!description_.activeControl.empty())
            Linked<QWidget>(description_.name, "ActiveControl", description_.activeControl)
                .setFocus();
        // Bind has noted the handlers it used while the controls were made. One left over, for
        // example after a button was removed from the description, stops the program.
        for (const auto& [name, handler] : handlers_)
            if (!boundHandlers_.count(name))
                StopOnFormError(QString::fromUtf8(description_.name) + ": the handler " +
                                QString::fromUtf8(name) + " is bound to no control");
    }

    // TabOrder orders the controls within each parent, as the keyboard visits them: each
    // control, then the controls inside it.
    void ApplyTabOrder() {
        if (std::none_of(created_.begin(), created_.end(),
                         [](const Created& control) { return control.tabOrder != INT_MAX; }))
            return;
        std::vector<QWidget*> chain;
        AppendTabChain(&form_, chain);
        for (size_t i = 1; i < chain.size(); ++i)
            QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

private:
    struct Created {
        QWidget* widget;
        QWidget* parent; // as described
        int tabOrder;    // INT_MAX where none is given
        bool docked;
    };
    // A control docked to a side of its container, or a splitter, which is made with the area
    // it splits.
    struct Docked {
        QWidget* widget;
        const form::Splitter* splitter;
        Align side;
        QRect place;
    };

    // The controls of a container, then their layout.
    void CreateAll(const form::Controls& controls, QWidget& parent) {
        for (const form::Control& control : controls)
            std::visit([&](const auto& described) { Create(described, parent); }, control);
        Arrange(parent);
    }

    // The docked controls in box layouts, peeled off the container's area from the outside in
    // as they lie; the controls that are not docked where they are described.
    void Arrange(QWidget& container) {
        std::vector<Docked> peels, clients;
        for (const Align side : {Align::Top, Align::Bottom, Align::Left, Align::Right}) {
            const size_t first = peels.size();
            for (const Docked& docked : docked_[&container])
                if (docked.side == side)
                    peels.push_back(docked);
            std::stable_sort(peels.begin() + long(first), peels.end(),
                             [side](const Docked& a, const Docked& b) {
                                 return PlacedBefore(side, a.place, b.place);
                             });
        }
        for (const Docked& docked : docked_[&container])
            if (docked.side == Align::Client)
                clients.push_back(docked);
        if (!peels.empty() || !clients.empty())
            container.setLayout(Peel(container, peels, 0, clients));

        std::vector<QWidget*> fixed;
        QSize docked(0, 0);
        for (const Created& control : created_)
            if (control.parent == &container && !control.docked)
                fixed.push_back(control.widget);
        for (const Docked& peel : peels)
            if (peel.widget && peel.side == Align::Right)
                docked.rwidth() += peel.place.width();
            else if (peel.widget && peel.side == Align::Bottom)
                docked.rheight() += peel.place.height();
        QSize least = container.layout() ? container.layout()->totalMinimumSize() : QSize(0, 0);
        if (!fixed.empty())
            least = least.expandedTo((new FixedPlaces(container, fixed, docked))->Least());
        if (&container != &form_ || description_.borderStyle == BorderStyle::Sizeable)
            container.setMinimumSize(least.expandedTo(container.minimumSize()));
    }

    // The layout of the part of a container that the peels from `next` on and the filling
    // controls share: the next peel along its side and the rest beside it, or, where a splitter
    // lies against that peel, a splitter area of the two.
    QBoxLayout* Peel(QWidget& container, const std::vector<Docked>& peels, size_t next,
                     const std::vector<Docked>& clients) {
        if (next == peels.size()) {
            QBoxLayout* filling = Box(QBoxLayout::TopToBottom);
            for (const Docked& client : clients)
                filling->addWidget(client.widget);
            if (clients.empty()) // the docked controls keep to their sides
                filling->addStretch(1);
            return filling;
        }
        const Docked& peel = peels[next];
        if (peel.splitter)
            StopOnFormError(QString::fromUtf8(description_.name) + ": the splitter " +
                            QString::fromUtf8(peel.splitter->name) +
                            " lies against no docked control");
        const bool across = Across(peel.side);
        const bool first = peel.side == Align::Top || peel.side == Align::Left;
        const bool split = next + 1 < peels.size() && peels[next + 1].splitter &&
                           peels[next + 1].side == peel.side;
        if (!split) {
            if (across)
                peel.widget->setFixedWidth(peel.place.width());
            else
                peel.widget->setFixedHeight(peel.place.height());
            QBoxLayout* box = Box(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            if (first)
                box->addWidget(peel.widget);
            box->addLayout(Peel(container, peels, next + 1, clients), 1);
            if (!first)
                box->addWidget(peel.widget);
            return box;
        }
        const form::Splitter& bar = *peels[next + 1].splitter;
        auto* area = new SplitterArea(across ? Qt::Horizontal : Qt::Vertical, &container);
        area->lower(); // under the controls placed where they are described
        area->setHandleWidth(across ? bar.width : bar.height);
        auto* rest = new QWidget(area);
        rest->setLayout(Peel(*rest, peels, next + 2, clients));
        // The control keeps at least MinSize, the rest that or what keeps its controls in view.
        const int extent = across ? peel.place.width() : peel.place.height();
        const QSize restLeast = rest->layout()->totalMinimumSize();
        if (across) {
            peel.widget->setMinimumWidth(TSplitter::MinSize);
            rest->setMinimumWidth(std::max(TSplitter::MinSize, restLeast.width()));
        } else {
            peel.widget->setMinimumHeight(TSplitter::MinSize);
            rest->setMinimumHeight(std::max(TSplitter::MinSize, restLeast.height()));
        }
        area->addWidget(first ? peel.widget : rest);
        area->addWidget(first ? rest : peel.widget);
        area->setStretchFactor(first ? 1 : 0, 1);
        area->setSizes(first ? QList<int>{extent, 1} : QList<int>{1, extent});
        auto& handle = static_cast<TSplitter&>(*area->handle(1));
        handle.SetResized(first ? 0 : 1);
        Name(handle, bar.name);
        handle.setAccessibleName(Tr(bar.accessibleName));
        SetControlColor(handle, bar.color);
        if (bar.cursor != Cursor::Default)
            handle.setCursor(ToShape(bar.cursor));
        QBoxLayout* box = Box(QBoxLayout::TopToBottom);
        box->addWidget(area);
        return box;
    }

    void Name(QWidget& widget, std::string_view name) {
        const QString named = QString::fromUtf8(name);
        if (!names_.emplace(named, &widget).second)
            StopOnFormError(QString::fromUtf8(description_.name) + ": two controls are named " +
                            named);
        widget.setObjectName(named);
    }

    // The control's name, place and docking, then the properties that several kinds share.
    template <class Widget, class Description>
    Widget& Place(const Description& described, QWidget& parent) {
        auto* widget = new Widget(&parent);
        Name(*widget, described.name);
        widget->setGeometry(described.left, described.top, described.width, described.height);
        if (described.align != Align::None)
            docked_[&parent].push_back({widget, nullptr, described.align, widget->geometry()});
        int tabOrder = INT_MAX;
        if constexpr (requires { described.tabOrder; })
            tabOrder = described.tabOrder.value_or(INT_MAX);
        created_.push_back({widget, &parent, tabOrder, described.align != Align::None});

        if constexpr (requires { described.visible; })
            if (!described.visible)
                widget->setVisible(false);
        if constexpr (requires { described.color; })
            SetControlColor(*widget, described.color);
        if constexpr (requires { described.cursor; })
            if (described.cursor != Cursor::Default)
                widget->setCursor(ToShape(described.cursor));
        if constexpr (requires { described.font; })
            SetFont(*widget, described.font);
        if constexpr (requires { described.itemHeight; })
            widget->SetItemHeight(described.itemHeight.value);
        if constexpr (requires { described.accessibleName; }) {
            widget->setAccessibleName(Tr(described.accessibleName));
            // A drop-down list's accessible name on Linux is its current entry; it says what it
            // chooses in its description.
            if (qobject_cast<QComboBox*>(widget))
                widget->setAccessibleDescription(widget->accessibleName());
        }
        // A hint shows only where ShowHint is true, on the control or, through ParentShowHint,
        // on the nearest parent that sets it, the form last.
        bool showsHint = showsHints_.at(&parent);
        if constexpr (requires { described.parentShowHint; })
            showsHint = showsHint && described.parentShowHint;
        if constexpr (requires { described.showHint; })
            showsHint = described.showHint.value_or(showsHint);
        showsHints_[widget] = showsHint;
        if constexpr (requires { described.hint; }) {
            const QString hint = Tr(described.hint);
            widget->setAccessibleDescription(hint);
            if (showsHint)
                widget->setToolTip(hint);
        }
        return *widget;
    }

    void Create(const form::Splitter& described, QWidget& parent) {
        if (described.align == Align::None || described.align == Align::Client)
            StopOnFormError(QString::fromUtf8(description_.name) + ": the splitter " +
                            QString::fromUtf8(described.name) + " is docked to no side");
        docked_[&parent].push_back(
            {nullptr, &described, described.align,
             QRect(described.left, described.top, described.width, described.height)});
    }

    void Create(const form::GroupBox& described, QWidget& parent) {
        auto& box = Place<TGroupBox>(described, parent);
        box.SetCaption(Tr(described.caption));
        // The children come after the box has its own font and colour, and their positions count
        // from its corner.
        CreateAll(described.controls, box);
    }

    void Create(const form::Panel& described, QWidget& parent) {
        auto& panel = Place<TPanel>(described, parent);
        panel.SetBevelOuter(described.bevelOuter);
        panel.SetBevelInner(described.bevelInner);
        CreateAll(described.controls, panel);
    }

    void Create(const form::Label& described, QWidget& parent) {
        auto& label = Place<TLabel>(described, parent);
        label.SetAutoSize(described.autoSize);
        static constexpr Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter,
                                                        Qt::AlignRight};
        label.setAlignment(kAlignments[int(described.alignment)] | Qt::AlignTop);
        label.SetWordWrap(described.wordWrap);
        label.SetTransparent(described.transparent);
        label.SetCaption(Tr(described.caption));
        if (!described.focusControl.empty())
            links_.push_back([this, &label, owner = described.name, name = described.focusControl] {
                NameByLabel(label, Linked<QWidget>(owner, "FocusControl", name));
            });
    }

    void Create(const form::SpeedButton& described, QWidget& parent) {
        auto& button = Place<TSpeedButton>(described, parent);
        if (!described.glyph.empty()) {
            const QImage picture = ReadPicture(QString::fromUtf8(described.glyph));
            if (picture.isNull())
                StopOnFormError(button.objectName() + ": cannot load the glyph " +
                                QString::fromUtf8(described.glyph));
            button.SetGlyph(picture, described.numGlyphs.value);
        }
        if (!described.shortcut.empty())
            button.SetShortcut(QKeySequence(Tr(described.shortcut)));
        if (!described.onClick.empty())
            Bind(button, described.onClick);
    }

    void Create(const form::Button& described, QWidget& parent) {
        auto& button = Place<TButton>(described, parent);
        button.setText(Tr(described.caption));
        button.setDefault(described.isDefault);
        button.SetModalResult(described.modalResult);
    }

    void Create(const form::SpinEdit& described, QWidget& parent) {
        auto& edit = Place<TSpinEdit>(described, parent);
        edit.SetMinValue(described.minValue);
        edit.SetMaxValue(described.maxValue);
        edit.SetValue(described.value);
    }

    void Create(const form::Gauge& described, QWidget& parent) {
        auto& gauge = Place<TGauge>(described, parent);
        // ToQColor has no entry for Color::Default, so the gauge's own colour is left alone.
        if (described.foreColor != Color::Default)
            gauge.SetForeColor(ToQColor(described.foreColor));
        if (described.backColor != Color::Default)
            gauge.SetBackColor(ToQColor(described.backColor));
        gauge.SetProgress(described.progress);
    }

    void Create(const form::RichEdit& described, QWidget& parent) {
        // The pane is always read-only and never wraps, as the window describes it.
        auto& log = Place<TRichEdit>(described, parent);
        // Both turns on both bars; a value that is none of the three tested leaves both off.
        const ScrollBars bars = described.scrollBars;
        const bool horizontal = bars == ScrollBars::Horizontal || bars == ScrollBars::Both;
        const bool vertical = bars == ScrollBars::Vertical || bars == ScrollBars::Both;
        log.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded
                                                    : Qt::ScrollBarAlwaysOff);
        log.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

    void Create(const form::ListBox& described, QWidget& parent) {
        Place<TListBox>(described, parent);
    }

    void Create(const form::FileListBox& described, QWidget& parent) {
        Place<TFileListBox>(described, parent);
    }

    void Create(const form::DirectoryListBox& described, QWidget& parent) {
        auto& folders = Place<TDirectoryListBox>(described, parent);
        LinkLater(folders, &TDirectoryListBox::SetFileList, described.name, "FileList",
                  described.fileList);
    }

    void Create(const form::DriveComboBox& described, QWidget& parent) {
        auto& drives = Place<TDriveComboBox>(described, parent);
        LinkLater(drives, &TDriveComboBox::SetDirList, described.name, "DirList",
                  described.dirList);
    }

    void Create(const form::FilterComboBox& described, QWidget& parent) {
        auto& filters = Place<TFilterComboBox>(described, parent);
        // No file list is linked yet, so this reads no folder. The first entry's mask reaches the
        // list when the link runs.
        filters.SetFilter(described.filter);
        LinkLater(filters, &TFilterComboBox::SetFileList, described.name, "FileList",
                  described.fileList);
    }

    void Create(const form::Image& described, QWidget& parent) {
        auto& image = Place<TImage>(described, parent);
        image.SetPicture(described.picture);
        image.SetStretch(described.stretch);
    }

    // The label is the control's buddy; a control without a name of its own is called by the
    // caption, without the spaces and colon that end it.
    static void NameByLabel(QLabel& label, QWidget& control) {
        label.setBuddy(&control);
        // A name from the description has priority over the label's caption.
        if (!control.accessibleName().isEmpty())
            return;
        QString name = label.text();
        // "Folder: " loses the space, then the colon, and becomes "Folder"; a caption of nothing
        // but such characters ends up empty.
        while (!name.isEmpty() && (name.back().isSpace() || name.back() == u':'))
            name.chop(1);
        control.setAccessibleName(name);
    }

    // Links the control to the one its property names, once every control exists.
    template <class Widget, class Target>
    void LinkLater(Widget& control, void (Widget::*link)(Target*), std::string_view owner,
                   std::string_view property, std::string_view name) {
        // An empty property means no link. The captured names are views of the description's
        // strings, valid as long as the description is.
        if (!name.empty())
            links_.push_back([this, &control, link, owner, property, name] {
                (control.*link)(&Linked<Target>(owner, property, name));
            });
    }

    // The control a property of `owner` names; the program stops when the form has no control
    // of that name and kind.
    template <class T>
    T& Linked(std::string_view owner, std::string_view property, std::string_view name) const {
        const QString where = QString::fromUtf8(description_.name) + ": " +
                              QString::fromUtf8(owner) + "." + QString::fromUtf8(property) +
                              " names " + QString::fromUtf8(name);
        const auto found = names_.find(QString::fromUtf8(name));
        if (found == names_.end())
            StopOnFormError(where + ", which is no control of the form");
        // The cast checks the kind: a FileList property that names a button yields null here, and
        // the message gives the class that was expected.
        T* target = qobject_cast<T*>(found->second);
        if (!target)
            StopOnFormError(where + ", which is not a " + T::staticMetaObject.className());
        return *target;
    }

    void Bind(QAbstractButton& button, std::string_view name) {
        const auto handler = handlers_.find(name);
        if (handler == handlers_.end())
            StopOnFormError(QString::fromUtf8(description_.name) + ": " + button.objectName() +
                            ".OnClick names " + QString::fromUtf8(name) +
                            ", which is no handler of the form");
        // A set, so several buttons may share one handler.
        boundHandlers_.insert(handler->first);
        // The handler is copied into the connection and does not depend on the map after
        // construction. With the form as context, the connection ends with the form.
        QObject::connect(&button, &QAbstractButton::clicked, &form_,
                         [run = handler->second] { Application::HandleEvent(run); });
    }

    void AppendTabChain(QWidget* parent, std::vector<QWidget*>& chain) const {
        std::vector<Created> children; // in creation order
        std::copy_if(created_.begin(), created_.end(), std::back_inserter(children),
                     [parent](const Created& control) { return control.parent == parent; });
        std::stable_sort(children.begin(), children.end(), [](const Created& a, const Created& b) {
            return a.tabOrder < b.tabOrder;
        });
        for (const Created& child : children) {
            if (child.widget->focusPolicy() & Qt::TabFocus)
                chain.push_back(child.widget);
            AppendTabChain(child.widget, chain);
        }
    }

    TForm& form_;
    const form::Form& description_;
    const EventHandlers& handlers_;
    std::map<QString, QWidget*> names_;
    std::vector<Created> created_;
    std::map<QWidget*, std::vector<Docked>> docked_; // by described container
    std::vector<std::function<void()>> links_;
    std::set<std::string, std::less<>> boundHandlers_;
    std::map<const QWidget*, bool> showsHints_; // by control, as described
};

// The area leaves out what the desktop reserves, such as its panels. A window without a screen of
// its own is measured on the primary one.
QRect AvailableArea(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

// The place nearest to `at` for a window of that size inside the area, its top-left corner kept
// inside when the window is larger.
QPoint InsideArea(const QRect& area, QPoint at, QSize size) {
    // QRect::right() is the last column inside, hence the 1. In an area from 0 to 1919, a window
    // 800 wide asked for at 1500 goes to 1120; one 2000 wide would go to -80, and the outer max
    // brings it back to 0.
    return {std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())),
            std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height()))};
}

} // namespace

TForm::TForm(const form::Form& description, const EventHandlers& handlers) : QWidget(nullptr) {
    InstallAccessibleFactory();
    setObjectName(QString::fromUtf8(description.name));
    resize(description.clientWidth, description.clientHeight);
    centreOnFirstShow_ = description.position == Position::ScreenCenter;
    FormBuilder builder(*this, description, handlers);
    builder.ApplyFormProperties(); // window flags first: they reset the place
    builder.CreateControls();
    builder.ApplyLinks();
    builder.ApplyTabOrder();
    if (DrawsOwnTitleBars())
        new TitleBar(*this);
    if (!centreOnFirstShow_) // the frame's place, before the window exists
        FitInto(AvailableArea(*this), {description.left, description.top});
}

TForm::~TForm() = default;

// Shows the form and turns a nested event loop until the form is hidden, so the caller gets the
// result as from a plain call while events are still handled.
ModalResult TForm::ShowModal() {
    // Clears the result of an earlier showing, which closeEvent would otherwise take for a choice
    // made now.
    modalResult_ = ModalResult::None;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    // The form may have been hidden again while it was being shown, before modalLoop_ was set.
    // hideEvent had no loop to end then, and exec would wait for a hide that has already happened.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The loop is a local of this call, so the pointer must not outlast it.
    modalLoop_ = nullptr;
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(ModalResult result) {
    // Stored before close(), because closeEvent reads it to tell a choice from a plain close.
    // Outside ShowModal the value is just kept.
    modalResult_ = result;
    if (result != ModalResult::None && modalLoop_)
        close();
}

void TForm::closeEvent(QCloseEvent* event) {
    // Starts as false, so when CloseQuery ends with an error instead of an answer, the form stays
    // open.
    bool allowed = false;
    Application::HandleEvent([this, &allowed] { allowed = CloseQuery(); });
    if (!allowed) {
        event->ignore();
        // A refused close takes the choice back; otherwise a later close by the title bar would
        // return it instead of Cancel.
        modalResult_ = ModalResult::None;
        return;
    }
    // Closing a modal form without a choice, by its title bar or Alt+F4, counts as Cancel.
    if (modalLoop_ && modalResult_ == ModalResult::None)
        modalResult_ = ModalResult::Cancel;
    event->accept();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || shownBefore_)
        return;
    shownBefore_ = true;
    if (!centreOnFirstShow_) {
        // The frame may be known now, or only once the window manager has framed the window.
        FitInto(AvailableArea(*this), frameGeometry().topLeft());
        fitWhenFramed_ = frameGeometry() == geometry();
        return;
    }
    const QRect area = AvailableArea(*this);
    const QSize outer = frameGeometry().size();
    FitInto(area, {area.left() + (area.width() - outer.width()) / 2,
                   area.top() + (area.height() - outer.height()) / 2});
}

// The window manager's frame may make a window that fitted as designed reach beyond the area.
void TForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    const QRect outer = frameGeometry();
    if (!fitWhenFramed_ || outer == geometry())
        return;
    // Cleared before FitInto, whose move() can lead back into this handler.
    fitWhenFramed_ = false;
    FitInto(AvailableArea(*this), outer.topLeft());
}

// Takes the place of the frame's corner but sizes the inside, so the frame is measured first and
// counted in both steps.
void TForm::FitInto(const QRect& area, QPoint at) {
    const QSize frame = frameGeometry().size() - size();
    // The minimum size wins over the area. With 720 rows and a frame of 40, a height of 740
    // becomes 680, but a minimum of 700 gives 700; the window then starts at the top edge and
    // reaches 20 rows past the bottom.
    const QSize inner = size().boundedTo(area.size() - frame).expandedTo(minimumSize());
    if (inner != size())
        resize(inner);
    const QPoint inside = InsideArea(area, at, inner + frame);
    if (inside != frameGeometry().topLeft())
        move(inside);
}

void TForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // An accepted close hides the form, so close() and hide() both end the modal loop here. A
    // spontaneous hide, such as minimizing, does not.
    if (modalLoop_ && !event->spontaneous())
        modalLoop_->exit();
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // Alt+F4 closes the form also where no window manager takes the key.
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        close();
        return;
    }
    // Enter gets this far when the focused control did not take it. The first default button that
    // is visible and enabled is clicked; without one the key goes on to the base class.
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
