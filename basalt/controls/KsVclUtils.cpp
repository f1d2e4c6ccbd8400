/*
 * Helpers that give Qt widgets the behaviour these forms expect: editors become read-only rather
 * than disabled, an object tree is walked with a filtering callback, text is measured, properties
 * are read and written by name, and splitters, forms, labels and check boxes are fitted.
 * KsEnableControl and KsEnableChildControls call each other, so enabling a container reaches every
 * descendant until an editor or a childless control ends the descent. TSplitterHelper::InitHelper
 * attaches a GripPainter to each handle. For side-by-side splitters it also adds a
 * TComponentProportionalResizeHelper, which the splitter owns and which reapplies its stored
 * percentage on every resize. Sizes derived from fonts and DPI go through a local MulDiv that
 * multiplies in 64 bits.
 */
#include "basalt/controls/KsVclUtils.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

const QPalette::ColorRole C_ControlColors[2] = {QPalette::Button, QPalette::Base};
const QPalette::ColorGroup C_ControlFontColors[2] = {QPalette::Disabled, QPalette::Active};

namespace {

// Multiplies in 64 bits so value * numerator cannot overflow before the division; the result
// truncates toward zero, so MulDiv(7, 50, 100) gives 3, and denominator must not be zero.
int MulDiv(int value, int numerator, int denominator)
{
    return int((qint64(value) * numerator) / denominator);
}

// Editors whose background is recoloured, found by C++ type for Qt's own editors and by class name
// for TNDBGrid; any other control only has its text colour changed.
bool IsEditClass(const QWidget *control)
{
    return qobject_cast<const QLineEdit *>(control)
           || qobject_cast<const QAbstractSpinBox *>(control)
           || qobject_cast<const QTextEdit *>(control)
           || qobject_cast<const QPlainTextEdit *>(control) || control->inherits("TNDBGrid");
}

// Colours come from the style's standard palette rather than the current one, so repeated calls
// switch between the same two looks; the bool enable indexes both arrays directly.
void ApplyEditorColours(QWidget *control, bool enable)
{
    QPalette palette = control->palette();
    const QPalette standard = control->style()->standardPalette();
    if (IsEditClass(control))
        palette.setColor(QPalette::Base, standard.color(C_ControlColors[enable]));
    palette.setColor(QPalette::Text, standard.color(C_ControlFontColors[enable], QPalette::Text));
    control->setPalette(palette);
}

// Paints the grip of an upright or lying splitter handle: five framed squares in the middle,
// with a shadow line running from either end of the handle to the grip.
void PaintGrip(QWidget &handle, Qt::Orientation orientation)
{
    // upright is true for a horizontal splitter, whose panes sit side by side so its handle stands
    // upright; across is the handle's thickness, along its length.
    const bool upright = orientation == Qt::Horizontal;
    const int across = upright ? handle.width() : handle.height();
    const int along = upright ? handle.height() : handle.width();
    // Each square is the thickness less a quarter from each side: an 8-pixel handle gives side = 8
    // - 2*2 = 4, while a handle under 2 pixels leaves no room and nothing is drawn.
    const int side = across - 2 * (across / 4);
    if (side <= 0)
        return;
    // Five squares with one pixel between them: side 4 gives 5*5 - 1 = 24 pixels, centred so that
    // along = 100 puts the first square at 38, and offsetAcross puts the column 2 pixels in from
    // the edge.
    const int length = 5 * (side + 1) - 1;
    const int offsetAcross = (across - side) / 2;
    const int start = (along - length) / 2;
    // Swaps the coordinates so the same drawing code serves both orientations.
    const auto point = [upright](int a, int b) { return upright ? QPoint(a, b) : QPoint(b, a); };

    QPainter painter(&handle);
    const QPalette &palette = handle.palette();
    painter.setPen(palette.color(QPalette::Mid));
    const int centre = across / 2;
    // The shadow lines keep 3 pixels from the handle's ends and from the grip, and each is drawn
    // only if that leaves room; with start 38 they run 3..35 and 65..97.
    if (start - 3 > 3)
        painter.drawLine(point(centre, 3), point(centre, start - 3));
    if (start + length + 3 < along - 3)
        painter.drawLine(point(centre, start + length + 3), point(centre, along - 3));
    for (int i = 0; i < 5; ++i) {
        const int top = start + i * (side + 1);
        const QRect square = upright ? QRect(offsetAcross, top, side, side)
                                     : QRect(top, offsetAcross, side, side);
        // Light top and left edges with shadowed bottom and right edges give each square a raised
        // look.
        painter.setPen(palette.color(QPalette::Light));
        painter.drawLine(square.topLeft(), square.topRight());
        painter.drawLine(square.topLeft(), square.bottomLeft());
        painter.setPen(palette.color(QPalette::Shadow));
        painter.drawLine(square.bottomLeft(), square.bottomRight());
        painter.drawLine(square.topRight(), square.bottomRight());
    }
}

class GripPainter : public QObject
{
public:
    explicit GripPainter(QSplitter *splitter)
        : QObject(splitter)
        , FSplitter(splitter)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true for paint events stops the handle's own painting, so only the grip shows;
        // every other event passes through.
        if (event->type() == QEvent::Paint) {
            PaintGrip(*static_cast<QWidget *>(watched), FSplitter->orientation());
            return true;
        }
        return false;
    }

private:
    // The splitter is also this filter's parent, and its orientation is read anew at each paint.
    QSplitter *FSplitter;
};

// Returns false when the iteration was broken off.
bool Iterate(QObject *component,
             const TKsIterateComponentRef &callback,
             const QList<const QMetaObject *> &classes,
             int &count)
{
    // result starts as icrContinue, so a component the class filter rejects acts as if the
    // callback had continued: it is counted and its children are still visited.
    TKsIterateComponentResult result = icrContinue;
    // A component passes if its class inherits any listed meta-object; an empty list lets every
    // component pass.
    const bool passes = classes.isEmpty()
                        || std::any_of(classes.begin(), classes.end(), [component](auto *meta) {
                               return component->metaObject()->inherits(meta);
                           });
    if (passes)
        callback(component, result);
    // icrBreak unwinds every level of the recursion through the false return, and the breaking
    // component is left uncounted.
    if (result == icrBreak)
        return false;
    ++count;
    if (result == icrSkipChildren)
        return true;
    // children() includes non-widget objects, so layouts and helper objects are visited too.
    for (QObject *child : component->children())
        if (!Iterate(child, callback, classes, count))
            return false;
    return true;
}

} // namespace

void KsEnableControl(QWidget *Control, bool Enable, bool ChangeColor)
{
    if (!Control)
        return;
    // A control counts as an editor when its class declares a readOnly property; such controls
    // stay enabled and only switch to read-only.
    const bool editor = Control->metaObject()->indexOfProperty("readOnly") >= 0;
    if (editor) {
        Control->setProperty("readOnly", !Enable);
        const Qt::FocusPolicy policy = Control->focusPolicy();
        // Only the tab bit is cleared or set, so the policy's click and wheel bits stay: a
        // read-only editor is skipped when tabbing but still takes a click.
        Control->setFocusPolicy(Enable ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                       : Qt::FocusPolicy(policy & ~Qt::TabFocus));
        if (ChangeColor)
            ApplyEditorColours(Control, Enable);
    } else if (Control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) {
        Control->setEnabled(Enable);
    }
    // Goes through SetBoolProp, which writes nothing when the class lacks the property.
    if (Control->inherits("Tfr_List"))
        SetBoolProp(Control, "ActionsEnabled", Enable);
    // An editor's own parts (a spin box's line, a memo's scroll bars) follow the editor.
    if (!editor)
        KsEnableChildControls(Control, Enable, ChangeColor);
}

void KsEnableControls(const QList<QWidget *> &Controls, bool Enable, bool ChangeColor)
{
    for (QWidget *control : Controls)
        KsEnableControl(control, Enable, ChangeColor);
}

void KsEnableChildControls(QWidget *Parent, bool Enable, bool ChangeColor)
{
    if (!Parent)
        return;
    for (QWidget *child : Parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        KsEnableControl(child, Enable, ChangeColor);
}

int KsIterateComponents(QObject *Component,
                        const TKsIterateComponentRef &Callback,
                        const QList<const QMetaObject *> &Classes)
{
    if (!Component || !Callback)
        return 0;
    // Iterate's bool result is dropped; the count alone shows how far the walk got.
    int count = 0;
    Iterate(Component, Callback, Classes, count);
    return count;
}

QRect CalcTextRect(const QFont &Font, const QString &Text, int Width)
{
    if (Text.isEmpty())
        return {};
    const QFontMetrics metrics(Font);
    if (Width < 1)
        return QRect(0, 0, metrics.horizontalAdvance(Text), metrics.height());
    // The 1-pixel height only seeds the rectangle; boundingRect grows it to fit the wrapped lines,
    // so the height returned is what the text needs at Width.
    return metrics.boundingRect(QRect(0, 0, Width, 1), Qt::TextWordWrap, Text);
}

QRect CalcTextRect(const QWidget *Control, const QString &Text, int Width)
{
    return CalcTextRect(Control->font(), Text, Width);
}

bool SetBoolProp(QObject *Obj, const char *PropName, bool Value)
{
    QMetaProperty property;
    // No type filter is given, so the bool is written to whatever property carries the name.
    if (!GetPropInfoEx(Obj, PropName, property))
        return false;
    property.write(Obj, Value);
    return true;
}

bool GetPropInfoEx(const QObject *Obj,
                   const char *PropName,
                   const QList<QMetaType::Type> &Kinds,
                   QMetaProperty &PropInfo)
{
    if (!Obj)
        return false;
    const int index = Obj->metaObject()->indexOfProperty(PropName);
    if (index < 0)
        return false;
    const QMetaProperty property = Obj->metaObject()->property(index);
    // Kinds is compared with the property's meta type id, so a QString property matches
    // QMetaType::QString; an empty list accepts every type.
    if (!Kinds.isEmpty() && !Kinds.contains(QMetaType::Type(property.metaType().id())))
        return false;
    PropInfo = property;
    return true;
}

bool GetPropInfoEx(const QObject *Obj, const char *PropName, QMetaProperty &PropInfo)
{
    return GetPropInfoEx(Obj, PropName, {}, PropInfo);
}

// ---- Splitters
// -----------------------------------------------------------------------------------

bool TSplitterHelper::InitHelper(QSplitter *ASplitter, int ASplitterSize)
{
    ASplitter->setHandleWidth(ASplitterSize);
    // Panes are resized only when the drag ends, not while the handle moves.
    ASplitter->setOpaqueResize(false);
    // QSplitter keeps handle 0 hidden, so its filter never paints; each handle gets its own
    // GripPainter, owned by the splitter.
    for (int i = 0; i < ASplitter->count(); ++i)
        ASplitter->handle(i)->installEventFilter(new GripPainter(ASplitter));
    if (IsVertical(ASplitter)) {
        auto *helper = new TComponentProportionalResizeHelper(ASplitter);
        // A splitter with fewer than two panes has nothing to share, so the helper is deleted
        // rather than left as an idle child.
        if (!helper->Init())
            delete helper;
    }
    return true;
}

int TSplitterHelper::InitHelperForComponents(QObject *AComponent, int ASplitterSize)
{
    if (!AComponent)
        return 0;
    const QList<QSplitter *> splitters = AComponent->findChildren<QSplitter *>();
    for (QSplitter *splitter : splitters)
        InitHelper(splitter, ASplitterSize);
    // Counts every splitter found, because InitHelper always returns true.
    return int(splitters.size());
}

bool TSplitterHelper::IsVertical(const QSplitter *ASplitter)
{
    return ASplitter->orientation() == Qt::Horizontal;
}

TComponentProportionalResizeHelper::TComponentProportionalResizeHelper(QSplitter *ASplitter)
    : QObject(ASplitter)
    , FSplitter(ASplitter)
{}

bool TComponentProportionalResizeHelper::Init()
{
    if (!FSplitter || FSplitter->count() < 2)
        return false;
    // The first pane is the one held at a proportion; the other panes share what is left.
    FSizedCtrl = FSplitter->widget(0);
    FSplitter->installEventFilter(this);
    connect(FSplitter,
            &QSplitter::splitterMoved,
            this,
            &TComponentProportionalResizeHelper::SplitterMoved);
    FSizedProp = 50;
    Apply();
    return true;
}

bool TComponentProportionalResizeHelper::eventFilter(QObject *watched, QEvent *event)
{
    // Reapplies after every resize of the splitter itself and returns false, so the splitter still
    // handles the event.
    if (watched == FSplitter && event->type() == QEvent::Resize)
        Apply();
    return false;
}

void TComponentProportionalResizeHelper::Apply()
{
    const int width = FSplitter->width();
    // Example with three panes in 600 pixels, 4-pixel handles, sizes 100, 200, 100 and 50 percent:
    // sized = 300 and rest = 600 - 300 - 8 = 292.
    const int sized = MulDiv(width, FSizedProp, 100);
    QList<int> sizes = FSplitter->sizes();
    int rest = width - sized - FSplitter->handleWidth() * (int(sizes.size()) - 1);
    sizes[0] = sized;
    // The panes after the first share what is left as they shared it before.
    int before = 0;
    for (qsizetype i = 1; i < sizes.size(); ++i)
        before += sizes[i];
    for (qsizetype i = 1; i < sizes.size(); ++i) {
        // Continuing the example, the middle pane gets 292 * 200 / 300 = 194 and the last pane
        // takes the remaining 98, so truncation loses no pixels; panes that were all zero split
        // rest evenly.
        const int share = i + 1 == sizes.size() ? rest
                          : before > 0          ? MulDiv(rest, sizes[i], before)
                                                : rest / int(sizes.size() - 1);
        before -= sizes[i];
        rest -= share;
        sizes[i] = share;
    }
    FSplitter->setSizes(sizes);
}

void TComponentProportionalResizeHelper::SplitterMoved()
{
    // Stores the first pane's share as a whole percent, truncated: 150 of 400 pixels gives 37. A
    // zero width would divide by zero, so it is skipped.
    if (FSplitter->width() > 0)
        FSizedProp = MulDiv(FSizedCtrl->width(), 100, FSplitter->width());
}

// ---- Forms and controls
// --------------------------------------------------------------------------

void TFormHelper::Constraints_AssignToCurrentSize(QWidget *AForm, bool ASetMax)
{
    AForm->setMinimumSize(AForm->size());
    if (ASetMax)
        AForm->setMaximumSize(AForm->size());
}

void TFormHelper::Constraints_Reset(QWidget *AForm)
{
    AForm->setMinimumSize(0, 0);
    AForm->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

int TFormHelper::ScaleValue(const QWidget *AForm, int AValue)
{
    // 120 is the design DPI: at 96 DPI a value of 30 becomes 24.
    return MulDiv(AValue, AForm->logicalDpiX(), 120);
}

bool TWinControlHelper::InsertScrollbox(QWidget *AControl)
{
    // content has no parent until the scroll area adopts it below.
    auto *content = new QWidget;
    // The layout moves to content first, because AControl must have no layout before the
    // QVBoxLayout below can be installed on it.
    if (QLayout *layout = AControl->layout())
        content->setLayout(layout);
    // The list is taken before the scroll area exists, so the scroll area itself is not moved into
    // content.
    const QList<QWidget *> children = AControl->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const QRect geometry = (*it)->geometry();
        // setParent hides a widget, so its geometry and visibility are read before the move and
        // restored after it.
        const bool visible = !(*it)->isHidden();
        (*it)->setParent(content);
        (*it)->setGeometry(geometry);
        (*it)->setVisible(visible);
    }
    // Placed by hand, the children keep their room: the box scrolls instead of squeezing them.
    const QRect used = content->childrenRect();
    // Children spanning (10,10) to (209,109) give a minimum of 210 x 110.
    if (!content->layout() && !used.isEmpty())
        content->setMinimumSize(used.right() + 1, used.bottom() + 1);
    auto *scrollBox = new QScrollArea(AControl);
    scrollBox->setObjectName(QStringLiteral("ScrollBox"));
    scrollBox->setFrameShape(QFrame::NoFrame);
    scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Content stretches to fill the viewport but never shrinks below its minimum size; beyond that
    // the box scrolls.
    scrollBox->setWidgetResizable(true);
    scrollBox->setWidget(content);
    auto *fill = new QVBoxLayout(AControl);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scrollBox);
    return true;
}

bool TWinControlHelper::TrySetFocus(QWidget *AControl)
{
    // isVisible checks the whole parent chain, so a control on a hidden page is refused.
    if (!AControl || !AControl->isEnabled() || !AControl->isVisible()
        || AControl->focusPolicy() == Qt::NoFocus)
        return false;
    AControl->setFocus();
    return true;
}

void TControlHelper::AlignVerticalCenter(QWidget *AControl)
{
    if (const QWidget *parent = AControl->parentWidget())
        AControl->move(AControl->x(), (parent->contentsRect().height() - AControl->height()) / 2);
}

bool TLabelHelper::ShortenCaption(QLabel *ALabel, bool ASetFullHint)
{
    Q_UNUSED(ASetFullHint); // the whole caption is always offered as the hint
    const QString caption = ALabel->text();
    if (caption.isEmpty())
        return false;
    // Elides to the contents width, so the label's margins count against the caption.
    const QString shortened = ALabel->fontMetrics().elidedText(caption,
                                                               Qt::ElideRight,
                                                               ALabel->contentsRect().width());
    // A caption that already fits is left alone and gets no tooltip.
    if (shortened == caption)
        return false;
    ALabel->setToolTip(caption);
    ALabel->setText(shortened);
    return true;
}

void TCheckBoxHelper::ApplyAutoWidth(QCheckBox *ACheckBox)
{
    // Ampersands mark mnemonics and are not drawn, so they are removed before measuring.
    const int textWidth = ACheckBox->fontMetrics().horizontalAdvance(
            QString(ACheckBox->text()).remove('&'));
    // Adds 20 pixels at 96 DPI for the box and its gap, scaled, so 30 at 144 DPI; the height is
    // kept.
    ACheckBox->resize(textWidth + MulDiv(20, ACheckBox->logicalDpiX(), 96), ACheckBox->height());
}
