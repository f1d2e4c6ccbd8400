#pragma once

#include "basalt/basalt_export.h"

#include <QList>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QPalette>
#include <QRect>

#include <functional>
#include <optional>

class QCheckBox;
class QFont;
class QLabel;
class QSplitter;
class QWidget;

// The background and text colours of an editor that KsEnableControl greys out: index 0 for a
// disabled editor (button face, grey text), 1 for an enabled one (window, window text).
BASALT_EXPORT extern const QPalette::ColorRole C_ControlColors[2];
BASALT_EXPORT extern const QPalette::ColorGroup C_ControlFontColors[2];

// Enables or disables a control the way the client's forms want it: an editor (a control with a
// "readOnly" property) becomes read-only and leaves the tab order instead of being disabled, and
// with ChangeColor takes the disabled colours; any other control without children is disabled;
// a container stays enabled and passes the state on to its children. A list frame (a class
// inheriting "Tfr_List") also gets its "ActionsEnabled" property set. Nothing for no control.
BASALT_EXPORT void KsEnableControl(QWidget *Control, bool Enable, bool ChangeColor);
// KsEnableControl for each control of the list; empty entries are skipped.
BASALT_EXPORT void KsEnableControls(const QList<QWidget *> &Controls,
                                    bool Enable,
                                    bool ChangeColor);
// KsEnableControl for each direct child control of Parent.
BASALT_EXPORT void KsEnableChildControls(QWidget *Parent, bool Enable, bool ChangeColor);

enum TKsIterateComponentResult { icrContinue, icrBreak, icrSkipChildren };

// Called for each component visited; sets AResult to stop the iteration or skip the children.
using TKsIterateComponentRef
        = std::function<void(QObject *AComponent, TKsIterateComponentResult &AResult)>;

// Visits Component and the objects it owns, depth first, calling Callback for those that are
// instances of one of Classes (every one when Classes is empty). icrBreak ends the iteration at
// once (that component is not counted); icrSkipChildren leaves out the component's children.
// Returns the number of components visited, including those the filter passed over; 0 without a
// callback or component.
BASALT_EXPORT int KsIterateComponents(QObject *Component,
                                      const TKsIterateComponentRef &Callback,
                                      const QList<const QMetaObject *> &Classes = {});

// The rectangle, from (0, 0), that Text needs: one line when Width is below 1, else wrapped at
// Width. Empty text gives an empty rectangle.
BASALT_EXPORT QRect CalcTextRect(const QFont &Font, const QString &Text, int Width);
// The same in the control's font.
BASALT_EXPORT QRect CalcTextRect(const QWidget *Control, const QString &Text, int Width);

// Sets a property of the object; returns whether the object has it.
BASALT_EXPORT bool SetBoolProp(QObject *Obj, const char *PropName, bool Value);
// Looks a property up, optionally only of the given types; returns whether it exists.
BASALT_EXPORT bool GetPropInfoEx(const QObject *Obj,
                                 const char *PropName,
                                 const QList<QMetaType::Type> &Kinds,
                                 QMetaProperty &PropInfo);
BASALT_EXPORT bool GetPropInfoEx(const QObject *Obj, const char *PropName, QMetaProperty &PropInfo);

// Splitters between two panes. A splitter whose handle stands upright (panes side by side) keeps
// its first pane at a proportion of its width, which the user sets by dragging the handle.
struct BASALT_EXPORT TSplitterHelper
{
    // Sets the handle's thickness and its painted grip; an upright splitter gets a proportional
    // resize helper. Returns true.
    static bool InitHelper(QSplitter *ASplitter, int ASplitterSize);
    // InitHelper for every splitter that AComponent owns, at any depth (inside frames too).
    // Returns how many were set up (0 for no component).
    static int InitHelperForComponents(QObject *AComponent, int ASplitterSize);
    // Whether the splitter's handle stands upright (panes side by side).
    static bool IsVertical(const QSplitter *ASplitter);
};

// Keeps the first pane of an upright splitter at a proportion (percent) of the splitter's width:
// applied whenever the splitter is resized, taken anew when the user moves the handle. Owned by
// the splitter.
class BASALT_EXPORT TComponentProportionalResizeHelper : public QObject
{
    Q_OBJECT

public:
    explicit TComponentProportionalResizeHelper(QSplitter *ASplitter);

    // Fails without a splitter or without a pane to size; otherwise starts at 50 percent and
    // applies it at once.
    bool Init();
    int SizedProp() const { return FSizedProp; }
    QWidget *SizedCtrl() const { return FSizedCtrl; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply();
    void SplitterMoved();

    QSplitter *FSplitter;
    QWidget *FSizedCtrl = nullptr;
    int FSizedProp = 50;
};

struct BASALT_EXPORT TFormHelper
{
    // The minimum size (and with ASetMax the maximum size) becomes the current size.
    static void Constraints_AssignToCurrentSize(QWidget *AForm, bool ASetMax);
    // No size constraints.
    static void Constraints_Reset(QWidget *AForm);
    // A value designed at 120 pixels per inch, in the form's pixels.
    static int ScaleValue(const QWidget *AForm, int AValue);
};

struct BASALT_EXPORT TWinControlHelper
{
    // Moves every child control into a scroll box with a vertical scroll bar that fills the
    // control. Returns true.
    static bool InsertScrollbox(QWidget *AControl);
    // Focuses the control when it can take the focus; returns whether it could.
    static bool TrySetFocus(QWidget *AControl);
};

struct BASALT_EXPORT TControlHelper
{
    // Centres the control vertically in its parent; nothing without a parent.
    static void AlignVerticalCenter(QWidget *AControl);
};

struct BASALT_EXPORT TLabelHelper
{
    // Cuts the caption to the label's width with "..." at the end; the whole caption becomes the
    // hint. Returns whether it had to cut (false for an empty caption).
    static bool ShortenCaption(QLabel *ALabel, bool ASetFullHint);
};

struct BASALT_EXPORT TCheckBoxHelper
{
    // Makes the check box as wide as its caption plus the box.
    static void ApplyAutoWidth(QCheckBox *ACheckBox);
};
