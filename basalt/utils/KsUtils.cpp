/*
 * Rounds money amounts and provides data-set, message box, text, list, file, widget, class-lookup
 * and progress helpers. The floating-point rounding works on the value scaled by an exact power of
 * ten from FloatScale, while the currency forms work on the raw integer with a step from
 * CurrencyStep. ClearAndGetRequiredFieldInfo and RestoreRequiredField are a pair that must see the
 * same field list between the two calls. Apart from the pattern that isNameCorrect builds once,
 * the functions keep no state of their own.
 */
#include "basalt/utils/KsUtils.h"

#include "basalt/controls/KsDialog.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "platform/os/OSError.h"
#include "platform/streams/Streams.h"
#include "platform/text/Encodings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QMetaType>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

// Format text used by CheckRequiredFields when no callback is given; it receives the field's
// display name.
TResourceString SFillInField("Заполните поле \"%s\"");

} // namespace

// ---- Money rounding ----

namespace {

// Whole currency units per step of `digits` decimal places, for digits below 4.
int64_t CurrencyStep(int digits)
{
    // 10^18 is the largest step a 64-bit amount can hold.
    if (digits < -14)
        throw EArgumentException(QStringLiteral("Invalid number of decimal places %1").arg(digits));
    // The step multiplies by ten once for each place between digits and 4: digits 2 gives 100,
    // digits 0 gives 10000, and digits -14 gives 10^18.
    int64_t step = 1;
    for (int i = digits; i < 4; ++i)
        step *= 10;
    return step;
}

// Gives the scale as an exact whole power of ten, so 2 decimal places give 100.0 and not a value
// near it.
double FloatScale(int digits)
{
    if (digits < 0)
        throw EArgumentException(QStringLiteral("Invalid number of decimal places %1").arg(digits));
    return std::nearbyint(std::pow(10.0, digits));
}

} // namespace

// Example: x 2.675, digits 2 gives a scaled value of 267.4999…, so f is 267. The remainder rounded
// to four places is r 5000, which reaches half, so f becomes 268 and the result is 2.68. For
// -2.675 the remainder is -5000 and the result is -2.68.
double RoundAcc(double x, int digits)
{
    const double m = FloatScale(digits);
    const double scaled = x * m;
    double f = std::trunc(scaled);
    const double r = std::nearbyint((scaled - f) * 10000);
    if (std::abs(r) / 10000 >= 0.5)
        f += r > 0 ? 1 : -1;
    // Adding zero turns a negative zero (from amounts that round away) into zero.
    return f / m + 0.0;
}

// Example: raw value 26750 with digits 2 uses step 100. f is 26700 and the remainder is 50, which
// is at least half of 100, so the result is raw 26800. For -26750, integer division truncates
// toward zero, so f is -26700, r is -50 and the result is -26800.
Currency RoundAcc(Currency x, int digits)
{
    if (digits >= 4)
        return x;
    const int64_t s = CurrencyStep(digits);
    int64_t f = x.Value / s * s;
    const int64_t r = x.Value - f;
    if ((r < 0 ? -r : r) >= s / 2) {
        const int64_t step = r < 0 ? -s : s;
        if (__builtin_add_overflow(f, step, &f))
            throw EIntOverflow(QStringLiteral("Integer overflow"));
    }
    return Currency::FromRaw(f);
}

// Example: 1.239 with digits 2 scales to 123.9, which truncates to 123 and gives 1.23.
double TruncAcc(double x, int digits)
{
    const double m = FloatScale(digits);
    return std::trunc(x * m) / m + 0.0;
}

Currency TruncAcc(Currency x, int digits)
{
    if (digits >= 4)
        return x;
    const int64_t s = CurrencyStep(digits);
    return Currency::FromRaw(x.Value / s * s);
}

// Integer division truncates toward zero, so a raw value of -1.5 units gives -1.
Currency IntAcc(Currency c)
{
    return Currency::FromRaw(c.Value / Currency::Scale * Currency::Scale);
}

// ---- Data sets ----

void CheckRequiredFields(TDataSet *ds, const TRequiredFieldMessage &callback)
{
    const TFields &fields = ds->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField *field = fields[i];
        if (!field->Required() || field->ReadOnly() || field->FieldKind() != fkData
            || !field->IsNull())
            continue;
        field->FocusControl();
        // Only the first offending field is reported, because the throw ends the loop.
        throw Exception(callback ? callback(field) : Format(SFillInField, {field->DisplayName()}));
    }
}

void ClearAndGetRequiredFieldInfo(TDataSet *ds, std::vector<bool> &flags)
{
    const TFields &fields = ds->Fields();
    // assign replaces any earlier contents, so the vector always has exactly one entry per field.
    flags.assign(size_t(fields.Count()), false);
    for (int i = 0; i < fields.Count(); ++i) {
        flags[size_t(i)] = fields[i]->Required();
        fields[i]->SetRequired(false);
    }
}

void RestoreRequiredField(TDataSet *ds, const std::vector<bool> &flags)
{
    const TFields &fields = ds->Fields();
    if (flags.size() != size_t(fields.Count()))
        return;
    for (int i = 0; i < fields.Count(); ++i)
        fields[i]->SetRequired(flags[size_t(i)]);
}

void ApplyDefaultValues(TDataSet *ds)
{
    // Edit is only called when the data set is not already inserting or editing, so that the field
    // assignments below are made in an editing state.
    if (ds->State() != dsInsert && ds->State() != dsEdit)
        ds->Edit();
    const TFields &fields = ds->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField *field = fields[i];
        if (field->IsNull() && !field->DefaultExpression().isEmpty())
            field->SetAsString(field->DefaultExpression());
    }
}

bool isDsEmpty(const TDataSet *ds)
{
    // A data set with no records stands at both Bof and Eof. An unposted inserted record is
    // excluded by the state test.
    return ds->State() != dsEdit && ds->State() != dsInsert && ds->Bof() && ds->Eof();
}

TBcd KsUtils::StrToBcd(const QString &text)
{
    // Only one trailing dot is removed: "12." becomes "12", and "." becomes an empty text that is
    // still passed on to the platform conversion.
    return ::StrToBcd(text.endsWith(u'.') ? text.chopped(1) : text);
}

// ---- Message boxes ----

int MsgBox(const QString &msg, unsigned flags)
{
    // The flags must equal a case exactly; any additional style bit sends the call to the default
    // branch.
    switch (flags) {
    case MB_ICONINFORMATION:
        return MessageDlg(msg, mtInformation, mbOK, 0, mrOk);
    case MB_ICONQUESTION | MB_YESNO:
        return MessageDlg(msg, mtConfirmation, mbYes | mbNo, 0, mrYes);
    case MB_ICONWARNING:
        return MessageDlg(msg, mtWarning, mbOK, 0, mrOk);
    default:
        return Application().MessageBox(msg, QString(), flags);
    }
}

int MsgBoxFmt(const QString &format, std::initializer_list<Variant> args, unsigned flags)
{
    return MsgBox(Format(format, args), flags);
}

// ---- Texts ----

QString DelFromString(const QString &text, QChar ch)
{
    QString result = text;
    result.remove(ch);
    return result;
}

QString Str2BlankTo1(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // A blank is appended only when the result does not already end in one, so "a   b" gives "a
    // b". Only U+0020 counts as a blank, so tabs are kept.
    for (const QChar c : text)
        if (c != u' ' || !result.endsWith(u' '))
            result += c;
    return result;
}

bool isNameCorrect(const QString &text)
{
    // Anchored: "$" alone would also match before a final line break.
    static const QRegularExpression name(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return name.match(text).hasMatch();
}

// ---- Lists ----

void ExchangeListItems(TStrings &list, int newIndex, int oldIndex)
{
    // Move takes the source index first, which is the reverse of this function's parameter order.
    list.Move(oldIndex, newIndex);
}

void ExchangeListItems(QListWidget *listBox, int newIndex, int oldIndex)
{
    // The error names oldIndex when it is the bad index, and newIndex otherwise.
    if (oldIndex < 0 || oldIndex >= listBox->count() || newIndex < 0
        || newIndex >= listBox->count())
        throw EStringListError(
                QStringLiteral("List index out of bounds (%1)")
                        .arg(oldIndex < 0 || oldIndex >= listBox->count() ? oldIndex : newIndex));
    // After takeItem the list is one shorter, and insertItem at newIndex puts the item at that
    // final position. For three items, old 0 and new 2 leaves the item last.
    QListWidgetItem *item = listBox->takeItem(oldIndex);
    listBox->insertItem(newIndex, item);
    listBox->setCurrentItem(item);
}

bool SortStrings(TStringList *list, bool ascending)
{
    if (!list || list->Count() == 0)
        return false;
    // Descending order negates the list's own comparison result.
    list->CustomSort([ascending](const TStringList &l, int a, int b) {
        const int order = l.CompareStrings(l.Strings(a), l.Strings(b));
        return ascending ? order : -order;
    });
    return true;
}

TStringValueList::TStringValueList()
{
    // Sets dupIgnore together with sorting, so adding an identical line a second time leaves the
    // list unchanged.
    SetDuplicates(dupIgnore);
    SetSorted(true);
}

void TStringValueList::SetValue(const QString &name, const QString &value)
{
    const int index = IndexOfName(name);
    // The old line is deleted first, so after Add the list holds only one line for that name.
    if (index >= 0)
        Delete(index);
    Add(QStringLiteral("%1=%2").arg(name, value));
}

QString TStringValueList::GetNamesCommaText() const
{
    QStringList names;
    for (int i = 0; i < Count(); ++i)
        names << Names(i);
    return names.join(u',');
}

// ---- Files and the system ----

void WriteBytes(const QString &fileName, const QByteArray &bytes)
{
    // The stream is closed when it goes out of scope, including when WriteBuffer throws.
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(bytes);
}

void WriteString(const QString &fileName, const QString &text)
{
    WriteBytes(fileName, EncodeText(text, TEncoding::UTF16LE));
}

QString GetLastErrorString()
{
    // The system text is cut to its first 250 characters.
    return SysErrorMessage(GetLastOSError()).left(250);
}

bool isWindowsXP()
{
    return true;
}

void Delay(int ms)
{
    // When there is no application object there is no event loop to run, so the thread sleeps
    // instead. Negative waits are clamped to 0.
    if (!QCoreApplication::instance()) {
        QThread::msleep(ulong(std::max(ms, 0)));
        return;
    }
    QEventLoop loop;
    // The timer has the local loop as its context and ends the loop after the wait. Events that
    // arrive in the meantime are handled by exec.
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- Widgets ----

void SetFocusAlways(QWidget *control, bool doChangeEvent)
{
    if (!control)
        return;
    // A tab page is a child of the tab widget's page stack.
    for (QWidget *page = control; page; page = page->parentWidget()) {
        // Only a widget whose parent is a QStackedWidget directly inside a QTabWidget is treated
        // as a tab page. Every other widget on the way up is skipped.
        auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (!tabs || tabs->currentWidget() == page)
            continue;
        // A blocker built on nullptr blocks nothing, so currentChanged is raised only when
        // doChangeEvent is set.
        const QSignalBlocker blocker(doChangeEvent ? nullptr : tabs);
        tabs->setCurrentWidget(page);
    }
    control->setFocus(Qt::OtherFocusReason);
}

bool isAnyBodyFocused(const QWidget *control)
{
    const QWidget *focused = QApplication::focusWidget();
    return control && focused && (focused == control || control->isAncestorOf(focused));
}

bool isParent(const QWidget *control, const QWidget *parent)
{
    if (!control || !parent)
        return false;
    for (const QWidget *w = control->parentWidget(); w; w = w->parentWidget())
        if (w == parent)
            return true;
    return false;
}

int GetAbsoluteTabOrder(const QWidget *control)
{
    if (!control || control->isWindow())
        return -1;
    const QWidget *form = control->window();
    int index = 0;
    // Walks the focus chain once around from the window back to itself. Widgets that belong to
    // other windows in the chain are skipped and not counted.
    for (const QWidget *w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (w->window() != form)
            continue;
        if (w == control)
            return index;
        ++index;
    }
    return -1;
}

void RefreshGlyph(QAbstractButton *button)
{
    if (!button)
        return;
    QAction *action = nullptr;
    if (auto *toolButton = qobject_cast<QToolButton *>(button))
        action = toolButton->defaultAction();
    // A tool button's default action takes precedence; otherwise the first entry of actions() is
    // used.
    if (!action && !button->actions().isEmpty())
        action = button->actions().constFirst();
    if (!action)
        return;
    button->setIcon(action->icon());
    button->update();
}

// ---- Classes by name ----

bool KsFindClassByName(const QString &qualifiedName, const QMetaObject *&cls)
{
    cls = nullptr;
    if (qualifiedName.isEmpty())
        return false;
    // Looks up the pointer meta type "Name*". The className comparison then rejects a meta type
    // registered under a different name than the class's own, such as an alias.
    const QMetaType type = QMetaType::fromName(qualifiedName.toUtf8() + '*');
    if (type.isValid() && type.metaObject()
        && qstrcmp(type.metaObject()->className(), qualifiedName.toUtf8()) == 0)
        cls = type.metaObject();
    return cls != nullptr;
}

bool KsInheritsFrom(const QObject *obj, const QString &qualifiedName)
{
    return obj && !qualifiedName.isEmpty() && obj->inherits(qualifiedName.toUtf8().constData());
}

// ---- Progress ----

bool KsCalcRemainingTime(
        int64_t done, int64_t total, TDateTime start, int &percent, TDateTime &remaining)
{
    percent = 0;
    remaining = 0;
    if (done <= 0 || total <= 0 || start == 0)
        return false;
    // Example: done 25, total 100, with 0.1 day elapsed since start, gives percent 25 and
    // remaining 0.1 / 25 * 75 = 0.3 day. When done is greater than total, percent goes above 100
    // and remaining stays 0.
    percent = int(std::nearbyint(double(done) / double(total) * 100));
    if (done < total)
        remaining = (Now() - start) / double(done) * double(total - done);
    return true;
}
