/*
 * Builds the format settings. Invariant fills fixed English values, and Create starts from those
 * and overwrites them with the system locale's symbols, patterns and names. A C locale gets the
 * invariant settings unchanged. Qt's date and time patterns pass through FromQtPattern, which
 * translates their letters and finds the separator. The global FormatSettings is built by Create
 * when the program starts.
 */
#include "platform/core/FormatSettings.h"

#include <QLocale>

namespace {

const char *const EnglishShortMonths[12]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const EnglishLongMonths[12] = {"January",
                                           "February",
                                           "March",
                                           "April",
                                           "May",
                                           "June",
                                           "July",
                                           "August",
                                           "September",
                                           "October",
                                           "November",
                                           "December"};
const char *const EnglishShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const EnglishLongDays[7]
        = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rewrites a Qt date/time pattern with our letters: Qt's M (month) is m, Qt's m (minute) is n,
// H is h, AP/ap become ampm; the first non-letter between date (or time) fields becomes "/" (or
// ":"), the separator placeholder, and is reported through `separator`.
QString FromQtPattern(const QString &pattern, QChar placeholder, QChar &separator)
{
    QString result;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Quoted text is copied unchanged, quotes included, and an unclosed quote copies the rest
        // of the pattern. Setting i to stop - 1 lets the loop's ++i land just past the closing
        // quote.
        if (c == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end + 1;
            result += pattern.mid(i, stop - i);
            i = stop - 1;
        } else if (c == u'M') {
            result += u'm';
        } else if (c == u'm') {
            result += u'n';
        } else if (c == u'H') {
            result += u'h';
        } else if ((c == u'A' || c == u'a') && i + 1 < pattern.size()
                   && pattern[i + 1].toLower() == u'p') {
            result += QStringLiteral("ampm");
            ++i;
        } else if (c == u't') {
            // Time zone names have no counterpart; drop them and a blank before them.
            if (result.endsWith(u' '))
                result.chop(1);
        } else if (!c.isLetter() && !c.isSpace() && c != u',') {
            if (separator.isNull())
                separator = c;
            result += c == separator ? placeholder : c;
        } else {
            result += c;
        }
    }
    // Trimming removes blanks left at either end, such as one that followed a dropped time zone at
    // the start.
    return result.trimmed();
}

} // namespace

TFormatSettings TFormatSettings::Invariant()
{
    TFormatSettings s;
    // U+00A4 is the generic currency sign, used when no locale symbol applies.
    s.CurrencyString = QString(QChar(0x00A4));
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.CurrencyDecimals = 2;
    s.ThousandSeparator = u',';
    s.DecimalSeparator = u'.';
    s.DateSeparator = u'/';
    s.TimeSeparator = u':';
    s.ListSeparator = u',';
    s.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    s.LongDateFormat = QStringLiteral("dddd, dd mmmm yyyy");
    s.TimeAMString = QStringLiteral("AM");
    s.TimePMString = QStringLiteral("PM");
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = QString::fromLatin1(EnglishShortMonths[i]);
        s.LongMonthNames[i] = QString::fromLatin1(EnglishLongMonths[i]);
    }
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = QString::fromLatin1(EnglishShortDays[i]);
        s.LongDayNames[i] = QString::fromLatin1(EnglishLongDays[i]);
    }
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

TFormatSettings TFormatSettings::Create()
{
    const QLocale locale = QLocale::system();
    // Qt's C locale has no real culture, so the fixed settings are kept.
    if (locale.language() == QLocale::C)
        return Invariant();
    TFormatSettings s = Invariant();
    s.CurrencyString = locale.currencySymbol();
    s.DecimalSeparator = locale.decimalPoint().at(0);
    // Some locales have no group separator; a blank stands in so that ThousandSeparator is never
    // null.
    s.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar(u' ')
                                                            : locale.groupSeparator().at(0);
    // Qt places the symbol in its currency pattern; read it from a formatted amount.
    const QString positive = locale.toCurrencyString(1.0);
    // Qt gives no direct code for where the symbol goes, so it is read from the text of 1.0. For
    // example, "$1.00" is before and unspaced, giving CurrencyFormat 0 and NegCurrFormat 1; "1,00
    // €" with a no-break space is after and spaced, giving 3 and 8.
    const bool before = positive.startsWith(s.CurrencyString);
    const bool spaced = positive.contains(u' ') || positive.contains(QChar(0x00A0));
    s.CurrencyFormat = (before ? 0 : 1) + (spaced ? 2 : 0);
    s.NegCurrFormat = before ? (spaced ? 9 : 1) : (spaced ? 8 : 5);

    QChar dateSeparator;
    // The date separator is taken from the short date pattern only.
    s.ShortDateFormat = FromQtPattern(locale.dateFormat(QLocale::ShortFormat), u'/', dateSeparator);
    QChar ignored;
    s.LongDateFormat = FromQtPattern(locale.dateFormat(QLocale::LongFormat), u'/', ignored);
    // A pattern without any non-letter keeps the invariant '/'.
    if (!dateSeparator.isNull())
        s.DateSeparator = dateSeparator;
    QChar timeSeparator;
    // The time separator is taken from the long time pattern, and the invariant ':' stays if none
    // is found.
    s.LongTimeFormat = FromQtPattern(locale.timeFormat(QLocale::LongFormat), u':', timeSeparator);
    s.ShortTimeFormat = FromQtPattern(locale.timeFormat(QLocale::ShortFormat), u':', ignored);
    if (!timeSeparator.isNull())
        s.TimeSeparator = timeSeparator;
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = locale.monthName(i + 1, QLocale::ShortFormat);
        s.LongMonthNames[i] = locale.monthName(i + 1, QLocale::LongFormat);
    }
    // Index 0 is Sunday, matching the Sunday-first arrays.
    for (int i = 0; i < 7; ++i) {
        const int qtDay = i == 0 ? 7 : i; // Qt counts from Monday = 1 to Sunday = 7
        s.ShortDayNames[i] = locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[i] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

TFormatSettings FormatSettings = TFormatSettings::Create();
