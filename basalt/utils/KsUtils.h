#pragma once

#include "basalt/basalt_export.h"
#include "basalt/utils/KsFileUtils.h" // CheckPath
#include "basalt/utils/StrUtil.h"     // VarArrayToArrayOfString
#include "platform/core/Currency.h"
#include "platform/core/Variant.h"
#include "platform/data/Bcd.h"
#include "platform/text/StringList.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QAbstractButton;
class QListWidget;
class QMetaObject;
class QObject;
class QWidget;
class TDataSet;
class TField;

// Money rounding, string and list helpers, focus helpers for forms, and small system helpers of
// the client modules. Everything touching widgets runs on the main thread; the rest keeps no
// state and may be called from any thread.

// ---- Money rounding ----
// Amounts are stored as they come out of these functions, so the rules are exact:
// RoundAcc rounds half away from zero to `digits` decimal places. The floating-point form first
// rounds the part below the last kept place to four decimals, so that 2.675 (held slightly below
// the half) rounds up as written; `digits` must not be negative (EArgumentException). The
// currency form works on the whole units: with `digits` of 4 or more the value is unchanged, and
// a step that would leave the currency range raises EIntOverflow "Integer overflow".
// TruncAcc cuts toward zero; IntAcc is the whole-number part of an amount, toward zero.
BASALT_EXPORT double RoundAcc(double x, int digits);
BASALT_EXPORT Currency RoundAcc(Currency x, int digits);
BASALT_EXPORT double TruncAcc(double x, int digits);
BASALT_EXPORT Currency TruncAcc(Currency x, int digits);
BASALT_EXPORT Currency IntAcc(Currency c);

// ---- Data sets ----
// The message for an empty required field.
using TRequiredFieldMessage = std::function<QString(TField *field)>;
// Finds the first field that is required, writable, a data field and null; focuses the control
// bound to it and raises Exception with the callback's message for it, or "Заполните поле "%s""
// with its display name when there is no callback.
BASALT_EXPORT void CheckRequiredFields(TDataSet *ds, const TRequiredFieldMessage &callback = {});
// Saves every field's required flag, in field order, and clears it.
BASALT_EXPORT void ClearAndGetRequiredFieldInfo(TDataSet *ds, std::vector<bool> &flags);
// Puts the saved flags back; flags saved for another set of fields (another count) are ignored.
BASALT_EXPORT void RestoreRequiredField(TDataSet *ds, const std::vector<bool> &flags);
// Starts editing unless the data set is inserting or editing, then gives every null field that
// has a default expression that expression as its text.
BASALT_EXPORT void ApplyDefaultValues(TDataSet *ds);
// Whether the data set is neither editing nor inserting and stands at both its start and its end.
BASALT_EXPORT bool isDsEmpty(const TDataSet *ds);

// Decimal texts of the client forms. They live in this namespace because the platform has
// conversions of the same names: KsUtils::StrToBcd also takes a text that ends in ".", as an
// edit holds it while the user types the fraction.
namespace KsUtils {
BASALT_EXPORT TBcd StrToBcd(const QString &text);
using ::BcdToStr;
} // namespace KsUtils

// ---- Message boxes ----
// Exactly MB_ICONINFORMATION, MB_ICONQUESTION | MB_YESNO or MB_ICONWARNING show the library's
// message dialog (information with OK, confirmation with Yes and No, warning with OK); any other
// styles show the platform's message box captioned with the application's title. Both go through
// the dialog driver. Returns the button pressed (IDOK, IDYES, ...). Main thread only.
BASALT_EXPORT int MsgBox(const QString &msg, unsigned flags);
// MsgBox of Format(format, args); EConvertError when the arguments do not fit the format.
BASALT_EXPORT int MsgBoxFmt(const QString &format,
                            std::initializer_list<Variant> args,
                            unsigned flags);

// ---- Texts ----
// The text without any `ch`.
BASALT_EXPORT QString DelFromString(const QString &text, QChar ch);
// Every run of blanks becomes one blank.
BASALT_EXPORT QString Str2BlankTo1(const QString &text);
// A Latin letter or "_" followed by Latin letters, digits or "_".
BASALT_EXPORT bool isNameCorrect(const QString &text);

// ---- Lists ----
// Moves the line at oldIndex, with its object, to newIndex (EStringListError for an index out of
// range). The list box form moves the item and selects it.
BASALT_EXPORT void ExchangeListItems(TStrings &list, int newIndex, int oldIndex);
BASALT_EXPORT void ExchangeListItems(QListWidget *listBox, int newIndex, int oldIndex);
// Sorts with the list's own comparison, ascending or descending; false for a missing or empty
// list. A list that keeps itself sorted stays as it is.
BASALT_EXPORT bool SortStrings(TStringList *list, bool ascending);

// A sorted list of name=value lines that ignores a line it already holds.
class BASALT_EXPORT TStringValueList : public TStringList
{
public:
    TStringValueList();
    // Replaces the line of that name (or adds one) by "name=value".
    void SetValue(const QString &name, const QString &value);
    // The names of the lines joined by ",".
    QString GetNamesCommaText() const;
};

// ---- Files and the system ----
// Creates the file and writes the bytes; the text form writes UTF-16LE without a byte-order mark.
// The platform's file errors (EFCreateError) propagate.
BASALT_EXPORT void WriteBytes(const QString &fileName, const QByteArray &bytes);
BASALT_EXPORT void WriteString(const QString &fileName, const QString &text);
// The system's text for the calling thread's last error, at most 250 characters.
BASALT_EXPORT QString GetLastErrorString();
// Whether the system draws its controls with visual styles, the question this test answers for
// the client forms. Qt styles every control on this system, so the answer is always true.
BASALT_EXPORT bool isWindowsXP();
// Waits the given milliseconds while handling the events of the calling thread's event loop.
BASALT_EXPORT void Delay(int ms);

// ---- Widgets ----
// Makes every tab page between the control and its window the current page of its tab widget,
// then focuses the control. The tab widgets' currentChanged signal is raised only when
// doChangeEvent is set.
BASALT_EXPORT void SetFocusAlways(QWidget *control, bool doChangeEvent = false);
// Whether the control or any widget inside it, at any depth, has the focus.
BASALT_EXPORT bool isAnyBodyFocused(const QWidget *control);
// Whether `parent` is on the control's chain of parents (the control itself is not).
BASALT_EXPORT bool isParent(const QWidget *control, const QWidget *parent);
// The control's index among the widgets of its window in tab (focus chain) order; -1 for a
// control without a window above it.
BASALT_EXPORT int GetAbsoluteTabOrder(const QWidget *control);
// Takes the button's icon again from its action: a tool button's default action, else the first
// action added to the button. A button without an action is left alone.
BASALT_EXPORT void RefreshGlyph(QAbstractButton *button);

// ---- Classes by name ----
// Classes are the QObject classes known to the meta-object system by their qualified C++ name
// ("QPushButton", "ns::TMyForm"); a class is found when its pointer type is a registered meta
// type, as the classes of properties, signals and qRegisterMetaType<T *>() are.
BASALT_EXPORT bool KsFindClassByName(const QString &qualifiedName, const QMetaObject *&cls);
// Whether the object's class is the named class or descends from it; false for a missing object
// or an empty name.
BASALT_EXPORT bool KsInheritsFrom(const QObject *obj, const QString &qualifiedName);

// ---- Progress ----
// From the work done since `start` (a date-time): the percentage done, rounded, and the time
// still needed at the same pace, as a time span in days (0 once done reaches total). False, with
// both outputs 0, when done or total is not positive or start is 0.
BASALT_EXPORT bool KsCalcRemainingTime(
        int64_t done, int64_t total, TDateTime start, int &percent, TDateTime &remaining);
