/*
 * Encodes, decodes, formats and parses TDateTime values, which count days from 1899-12-30 in local
 * time and hold the time of day as the fraction. Encoding checks each field and turns a civil date
 * into a day count by era arithmetic. Every decoding path goes through Split, which rounds to
 * whole milliseconds and counts the fraction forward from midnight even for negative days; Combine
 * is its inverse. FormatDateTime decodes into a TParts record and walks the pattern with
 * AppendFormatted, which recurses into the settings' own patterns. Parsing runs a TScanner over
 * the text through ScanDate and ScanTime, taking order, separators and markers from
 * TFormatSettings; Try forms return false and the others throw EConvertError.
 */
#include "platform/core/DateTime.h"

#include "platform/core/Exception.h"

#include <cmath>
#include <cstdlib>

namespace {

// Day numbers of the proleptic Gregorian calendar, counted from 1970-01-01.
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // Years are counted from March, so the leap day falls at the end of the counted year and
    // January and February belong to the year before. Tracing 1970-01-01 gives year 1969, era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4·146097 + 135080 − 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Floor division into 400-year eras of 146097 days each; subtracting 399 first makes negative
    // years round down instead of towards zero.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // (153·m + 2)/5 is the number of days before month m when March is 0, so March maps to 0 and
    // January (m = 10) to 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the era-based count at 1970-01-01, so the result is 0 on that day.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int &year, int &month, int &day)
{
    // Inverse of DaysFromCivil: the shift makes day 0 the start of a March-based era, and the era
    // is again floored for negative counts.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days (one per 4 years, none per 100, one per 400) before dividing by 365,
    // which leaves the year within the era, 0 to 399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096)
                              / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp is the month counted from March (0 to 11); the lines below map it back to January-based
    // months and move January and February into the following year.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// A TDateTime split into whole days (truncated towards zero, as the integral part) and the
// milliseconds of the day (always counted forwards from midnight).
struct TSplit
{
    int64_t Days;
    int MSecs;
};

TSplit Split(TDateTime value)
{
    // Beyond ±10^8 days no valid date exists and the millisecond count would overflow.
    if (!std::isfinite(value) || std::fabs(value) > 1e8)
        throw EConvertError(QStringLiteral("Invalid argument to date decode"));
    // Rounding to whole milliseconds can carry into the next day. Division truncates, and the
    // remainder is taken of the absolute count. So -1.25 gives Days -1 and a quarter day, while
    // -0.25 gives Days 0 and a quarter day, the same as 0.25.
    const int64_t total = std::llround(value * MSecsPerDay);
    return {total / MSecsPerDay, static_cast<int>(std::llabs(total) % MSecsPerDay)};
}

TDateTime Combine(TDateTime date, TDateTime time)
{
    // Mirrors Split's sign rule: for a negative date the time is subtracted, so Combine(-1, 0.25)
    // is -1.25, which Split turns back into day -1 and a quarter day.
    return date >= 0 ? date + time : date - time;
}

[[noreturn]] void ConvertError(const char *pattern, const QString &text)
{
    // The pattern holds %1 for the rejected text, as in the StrTo messages below.
    throw EConvertError(QString::fromLatin1(pattern).arg(text));
}

// --- FormatDateTime ---

struct TParts
{
    // WeekDay runs from 1 for Sunday to 7 for Saturday, as DayOfWeek returns, and less one it
    // indexes the settings' day-name arrays.
    int Year, Month, Day, Hour, Minute, Second, MSec, WeekDay;
};

QString Pad(int value, int width)
{
    // Pads with zeros on the left to at least `width` digits; longer numbers keep every digit, so
    // Pad(2024, 2) is "2024".
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

bool StartsWithAt(const QString &text, qsizetype pos, QLatin1StringView what)
{
    // The match ignores case; a position at or past the end gives an empty view, which matches
    // nothing.
    return QStringView(text).mid(pos).startsWith(what, Qt::CaseInsensitive);
}

// Whether an am/pm marker follows `pos` (outside quoted text): then hours are written 12-hour.
bool AmPmFollows(const QString &format, qsizetype pos)
{
    // Searches the whole rest of the pattern, not only the text right after the hour, so in
    // "h:nn:ss am/pm" the h is already 12-hour.
    for (qsizetype i = pos; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text is skipped up to the next quote of the same kind; an unclosed quote ends
            // the search with no marker found.
            const qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                return false;
            i = end;
        } else if (StartsWithAt(format, i, QLatin1StringView("am/pm"))
                   || StartsWithAt(format, i, QLatin1StringView("a/p"))
                   || StartsWithAt(format, i, QLatin1StringView("ampm"))) {
            return true;
        }
    }
    return false;
}

void AppendFormatted(
        QString &out, const QString &format, const TParts &p, const TFormatSettings &s, int depth)
{
    // Patterns name other patterns (ddddd, c, t...); a pattern that names itself stops here.
    if (depth > 3)
        return;
    // Holds the previous token letter in this call and is used only to read an m after an h as
    // minutes. Separators and literals do not reset it, so "hh:mm" writes minutes and "mm/dd"
    // writes the month; nested patterns start with none.
    QChar lastToken;
    bool twelveHour = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        const QChar upper = c.toUpper();
        // Quoted text is copied without its quotes; a quote is closed only by the same quote
        // character, and an unclosed one runs to the end of the pattern.
        if (c == u'\'' || c == u'"') {
            qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                end = format.size();
            out += QStringView(format).mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (upper == u'A') {
            const bool pm = p.Hour >= 12;
            if (StartsWithAt(format, i, QLatin1StringView("am/pm"))) {
                // Copies the pattern's own "am" or "pm" half and keeps its case, so "AM/PM" at
                // 14:00 writes "PM"; "a/p" likewise writes the pattern's a or p, and "ampm" writes
                // the settings' strings.
                out += format.mid(pm ? i + 3 : i, 2);
                i += 5;
            } else if (StartsWithAt(format, i, QLatin1StringView("a/p"))) {
                out += format[pm ? i + 2 : i];
                i += 3;
            } else if (StartsWithAt(format, i, QLatin1StringView("ampm"))) {
                out += pm ? s.TimePMString : s.TimeAMString;
                i += 4;
            } else {
                // An a that starts no marker is written unchanged.
                out += c;
                ++i;
            }
            continue;
        }
        if (QStringLiteral("DMYHNSZTC").contains(upper)) {
            // A run of one letter, in any mix of case, is a single token, and its length picks the
            // form: "d" 5, "dd" 05, "ddd" the short day name, "dddd" the long one, "ddddd" the
            // short date pattern, six or more the long date pattern.
            qsizetype count = 1;
            while (i + count < format.size() && format[i + count].toUpper() == upper)
                ++count;
            switch (upper.unicode()) {
            case u'D':
                if (count <= 2)
                    out += count == 1 ? QString::number(p.Day) : Pad(p.Day, 2);
                else if (count == 3)
                    out += s.ShortDayNames[p.WeekDay - 1];
                else if (count == 4)
                    out += s.LongDayNames[p.WeekDay - 1];
                else
                    AppendFormatted(out,
                                    count == 5 ? s.ShortDateFormat : s.LongDateFormat,
                                    p,
                                    s,
                                    depth + 1);
                break;
            case u'M':
                // After an h token, m and mm are minutes; mmm is always the short month name and
                // four or more m's the long one.
                if (count <= 2 && lastToken == u'H')
                    out += count == 1 ? QString::number(p.Minute) : Pad(p.Minute, 2);
                else if (count <= 2)
                    out += count == 1 ? QString::number(p.Month) : Pad(p.Month, 2);
                else
                    out += count == 3 ? s.ShortMonthNames[p.Month - 1]
                                      : s.LongMonthNames[p.Month - 1];
                break;
            case u'Y':
                // One or two y's give the last two digits, padded, so year 2005 gives "05"; three
                // or more give the year padded to four digits.
                out += count <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
                break;
            case u'H': {
                // Decided for each hour token from the rest of the pattern; in 12-hour form hour 0
                // becomes 12 and hour 13 becomes 1.
                twelveHour = AmPmFollows(format, i + count);
                int hour = p.Hour;
                if (twelveHour) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                out += count == 1 ? QString::number(hour) : Pad(hour, 2);
                break;
            }
            case u'N':
                out += count == 1 ? QString::number(p.Minute) : Pad(p.Minute, 2);
                break;
            case u'S':
                out += count == 1 ? QString::number(p.Second) : Pad(p.Second, 2);
                break;
            case u'Z':
                // z gives the bare millisecond count, zz or longer three digits, so 7 becomes
                // "007".
                out += count == 1 ? QString::number(p.MSec) : Pad(p.MSec, 3);
                break;
            case u'T':
                // t gives the short time pattern, tt or longer the long one; nested calls pass
                // depth + 1, so a settings pattern that names itself ends after a few levels.
                AppendFormatted(out,
                                count == 1 ? s.ShortTimeFormat : s.LongTimeFormat,
                                p,
                                s,
                                depth + 1);
                break;
            case u'C':
                // The time is added only when it is not exactly midnight, so a pure date prints as
                // the short date alone.
                AppendFormatted(out, s.ShortDateFormat, p, s, depth + 1);
                if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.MSec != 0) {
                    out += u' ';
                    AppendFormatted(out, s.LongTimeFormat, p, s, depth + 1);
                }
                break;
            }
            lastToken = upper;
            i += count;
            continue;
        }
        // / and : stand for the settings' separators unless those are null; every other character,
        // including letters that start no token, is copied unchanged.
        if (c == u'/' && !s.DateSeparator.isNull())
            out += s.DateSeparator;
        else if (c == u':' && !s.TimeSeparator.isNull())
            out += s.TimeSeparator;
        else
            out += c;
        ++i;
    }
}

// --- StrToDate / StrToTime ---

class TScanner
{
public:
    // Keeps a reference to the text, so the scanned string must outlive the scanner.
    TScanner(const QString &text)
        : FText(text)
    {}

    // Every matcher calls this first, so blanks may stand around any token, and even a failed
    // match leaves the position after them.
    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos].isSpace())
            ++FPos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return FPos >= FText.size();
    }
    bool Char(QChar c)
    {
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    bool String(const QString &what)
    {
        SkipBlanks();
        // An empty expected string never matches, so empty AM/PM strings in the settings cannot
        // match every text; the comparison ignores case.
        if (what.isEmpty() || !QStringView(FText).mid(FPos).startsWith(what, Qt::CaseInsensitive))
            return false;
        FPos += what.size();
        return true;
    }
    // Up to 9 digits; `digits` tells how many were read.
    bool Number(int &value, int &digits)
    {
        SkipBlanks();
        value = 0;
        digits = 0;
        // Nine digits keep the value within int (at most 999,999,999); a tenth digit stays unread
        // and makes the caller's end check fail.
        while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9' && digits < 9) {
            value = value * 10 + (FText[FPos].unicode() - u'0');
            ++FPos;
            ++digits;
        }
        return digits > 0;
    }
    qsizetype Pos() const { return FPos; }
    void SetPos(qsizetype pos) { FPos = pos; }

private:
    const QString &FText;
    qsizetype FPos = 0;
};

enum class TDateOrder { DMY, MDY, YMD };

TDateOrder DateOrder(const QString &format)
{
    // The first D, M or Y outside quotes decides the order: "yyyy-mm-dd" gives YMD and "dd.mm.yy"
    // gives DMY; an unclosed quote, or no such letter, gives MDY.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i].toUpper();
        if (format[i] == u'\'' || format[i] == u'"') {
            const qsizetype end = format.indexOf(format[i], i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == u'D') {
            return TDateOrder::DMY;
        } else if (c == u'M') {
            return TDateOrder::MDY;
        } else if (c == u'Y') {
            return TDateOrder::YMD;
        }
    }
    return TDateOrder::MDY;
}

bool ScanDate(TScanner &scan, TDateTime &date, const TFormatSettings &s)
{
    int n[3] = {};
    int digits[3] = {};
    int count = 0;
    // A date is two or three numbers joined by the settings' date separator.
    if (!scan.Number(n[0], digits[0]))
        return false;
    count = 1;
    while (count < 3) {
        // The position before the separator is saved, so a separator with no number after it is
        // left unread for the end check or the time scan.
        const qsizetype before = scan.Pos();
        if (!scan.Char(s.DateSeparator))
            break;
        if (!scan.Number(n[count], digits[count])) {
            scan.SetPos(before);
            break;
        }
        ++count;
    }
    if (count < 2)
        return false;
    // yearDigits starts at 4, so the current year used for two-number dates skips the century
    // window below.
    int year, month, day, yearDigits = 4;
    const int currentYear = QDate::currentDate().year();
    const TDateOrder order = DateOrder(s.ShortDateFormat);
    // Two numbers are day and month in the current year; a YMD pattern reads them month first,
    // like MDY.
    if (count == 2) {
        year = currentYear;
        if (order == TDateOrder::DMY) {
            day = n[0];
            month = n[1];
        } else {
            month = n[0];
            day = n[1];
        }
    } else {
        switch (order) {
        case TDateOrder::DMY:
            day = n[0], month = n[1], year = n[2], yearDigits = digits[2];
            break;
        case TDateOrder::MDY:
            month = n[0], day = n[1], year = n[2], yearDigits = digits[2];
            break;
        case TDateOrder::YMD:
            year = n[0], month = n[1], day = n[2], yearDigits = digits[0];
            break;
        }
    }
    // Years of one or two digits go into a window. The base is the current year minus
    // TwoDigitYearCenturyWindow, the base's century is added, and with a positive window a year
    // below the base moves up a century. With current year 2030 and window 50 the base is 1980, so
    // "25" gives 1925, below the base, hence 2025, while "85" gives 1985.
    if (yearDigits <= 2) {
        const int centuryBase = currentYear - s.TwoDigitYearCenturyWindow;
        year += centuryBase / 100 * 100;
        if (s.TwoDigitYearCenturyWindow > 0 && year < centuryBase)
            year += 100;
    }
    // TryEncodeDate does the range checks: years 1 to 9999 and a valid day of the month.
    return TryEncodeDate(year, month, day, date);
}

// An AM or PM marker: 0 none, 1 AM, 2 PM.
int ScanAmPm(TScanner &scan, const TFormatSettings &s)
{
    // The settings' strings are tried before the literal AM/PM, all ignoring case, and AM before
    // PM.
    if (scan.String(s.TimeAMString) || scan.String(QStringLiteral("AM")))
        return 1;
    if (scan.String(s.TimePMString) || scan.String(QStringLiteral("PM")))
        return 2;
    return 0;
}

bool ScanTime(TScanner &scan, TDateTime &time, const TFormatSettings &s)
{
    // A marker may stand before or after the time, but at most one is read.
    int marker = ScanAmPm(scan, s);
    int hour, minute, second = 0, msec = 0, digits;
    // Hours and minutes are required. Seconds are optional, and milliseconds may follow seconds
    // only, after the decimal separator; TryEncodeTime checks all the ranges.
    if (!scan.Number(hour, digits) || !scan.Char(s.TimeSeparator) || !scan.Number(minute, digits))
        return false;
    if (scan.Char(s.TimeSeparator)) {
        if (!scan.Number(second, digits))
            return false;
        if (scan.Char(s.DecimalSeparator) && !scan.Number(msec, digits))
            return false;
    }
    if (marker == 0)
        marker = ScanAmPm(scan, s);
    if (marker != 0) {
        // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes
        // 13.
        if (hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + (marker == 2 ? 12 : 0);
    }
    return TryEncodeTime(hour, minute, second, msec, time);
}

} // namespace

bool IsLeapYear(int year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // Gives 0 for a month outside 1 to 12, so no day can pass TryEncodeDate's check.
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime &date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1
        || day > DaysInAMonth(year, month))
        return false;
    // UnixDateDelta shifts the 1970-based day count onto the TDateTime scale; the result has no
    // fraction.
    date = static_cast<double>(DaysFromCivil(year, month, day)) + UnixDateDelta;
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &time)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        return false;
    // The integer millisecond count is at most 86,399,999, well within int, before the division
    // turns it into a fraction of a day.
    time = (((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(MSecsPerDay);
    return true;
}

bool TryEncodeDateTime(
        int year, int month, int day, int hour, int minute, int second, int msec, TDateTime &value)
{
    TDateTime date, time;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
        return false;
    // Combine instead of a plain sum, so dates before day 0 still count their time forward from
    // midnight.
    value = Combine(date, time);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime date;
    if (!TryEncodeDate(year, month, day, date))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return date;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime time;
    if (!TryEncodeTime(hour, minute, second, msec, time))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return Combine(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    // Whole days on the TDateTime scale, moved back to the 1970-based count that CivilFromDays
    // expects; Split throws EConvertError for values that are not finite or are beyond ±10^8 days.
    CivilFromDays(Split(value).Days - static_cast<int64_t>(UnixDateDelta), year, month, day);
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec)
{
    // For example, 45,296,789 ms splits into 789 ms, 56 s, 34 min and hour 12.
    int ms = Split(value).MSecs;
    msec = ms % 1000;
    ms /= 1000;
    second = ms % 60;
    ms /= 60;
    minute = ms % 60;
    hour = ms / 60;
}

void DecodeDateTime(TDateTime value,
                    int &year,
                    int &month,
                    int &day,
                    int &hour,
                    int &minute,
                    int &second,
                    int &msec)
{
    // Each part calls Split, and both round to the same millisecond, so a value that rounds up to
    // midnight decodes as the next day at 00:00:00.000.
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value)
{
    // 1899-12-30 was a Saturday (7).
    const int64_t days = Split(value).Days;
    // C++ keeps the dividend's sign in %, so adding 7 makes the remainder non-negative and adding
    // 6 maps day 0 to 6, which is 7 after the +1. Day 1 gives 1 (Sunday) and day -1 gives 6
    // (Friday).
    return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

TDateTime DateOf(TDateTime value)
{
    // Drops the time part, so -1.25 gives -1.
    return static_cast<double>(Split(value).Days);
}

TDateTime TimeOf(TDateTime value)
{
    // Always at least 0 and below 1, whatever the sign of value.
    return Split(value).MSecs / static_cast<double>(MSecsPerDay);
}

TDateTime Now()
{
    // Local wall-clock time; the EncodeDateTime inside the conversion throws if the year is
    // outside 1 to 9999.
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    // Built as local time, so DateTimeToUnixMSec follows the local time zone's rules.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    // Any time spec is turned into local time first, because TDateTime holds local time.
    const QDateTime local = value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

int64_t DateTimeToUnixMSec(TDateTime value)
{
    return DateTimeToQDateTime(value).toMSecsSinceEpoch();
}

TDateTime UnixMSecToDateTime(int64_t msecs)
{
    return QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime));
}

int32_t DateTimeToFileDate(TDateTime value)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    // Only years 1980 to 2107 fit the 7-bit year field; every other year gives 0.
    if (year < 1980 || year > 2107)
        return 0;
    // From the top bit down: 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour, 6 of
    // minute and 5 of seconds halved. Odd seconds and milliseconds are lost, so 59 s comes back as
    // 58.
    const uint32_t packed = (static_cast<uint32_t>(year - 1980) << 25)
                            | (static_cast<uint32_t>(month) << 21)
                            | (static_cast<uint32_t>(day) << 16)
                            | (static_cast<uint32_t>(hour) << 11)
                            | (static_cast<uint32_t>(minute) << 5)
                            | static_cast<uint32_t>(second / 2);
    return static_cast<int32_t>(packed);
}

TDateTime FileDateToDateTime(int32_t fileDate)
{
    const auto packed = static_cast<uint32_t>(fileDate);
    // Unpacks with the same field widths; a field out of range throws EConvertError from
    // EncodeDateTime, as does 0, which has month 0.
    return EncodeDateTime(static_cast<int>(packed >> 25) + 1980,
                          static_cast<int>((packed >> 21) & 0x0F),
                          static_cast<int>((packed >> 16) & 0x1F),
                          static_cast<int>((packed >> 11) & 0x1F),
                          static_cast<int>((packed >> 5) & 0x3F),
                          static_cast<int>(packed & 0x1F) * 2,
                          0);
}

QString FormatDateTime(const QString &format, TDateTime value)
{
    return FormatDateTime(format, value, FormatSettings);
}

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings)
{
    TParts p;
    // DecodeDateTime and DayOfWeek throw EConvertError for values Split rejects, before any output
    // is built.
    DecodeDateTime(value, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec);
    p.WeekDay = DayOfWeek(value);
    QString out;
    // An empty pattern means "c": the short date, plus the long time when it is not midnight.
    AppendFormatted(out, format.isEmpty() ? QStringLiteral("c") : format, p, settings, 0);
    return out;
}

QString DateTimeToStr(TDateTime value)
{
    return DateTimeToStr(value, FormatSettings);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QString DateToStr(TDateTime value)
{
    return DateToStr(value, FormatSettings);
}

QString DateToStr(TDateTime value, const TFormatSettings &settings)
{
    // "ddddd" expands to the settings' ShortDateFormat.
    return FormatDateTime(QStringLiteral("ddddd"), value, settings);
}

QString TimeToStr(TDateTime value)
{
    return TimeToStr(value, FormatSettings);
}

QString TimeToStr(TDateTime value, const TFormatSettings &settings)
{
    // "tt" expands to the settings' LongTimeFormat.
    return FormatDateTime(QStringLiteral("tt"), value, settings);
}

bool TryStrToDate(const QString &text, TDateTime &value)
{
    return TryStrToDate(text, value, FormatSettings);
}

bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    TScanner scan(text);
    TDateTime date;
    // The whole text must be one date, though trailing blanks are allowed; on failure value keeps
    // its old contents.
    if (!ScanDate(scan, date, settings) || !scan.AtEnd())
        return false;
    value = date;
    return true;
}

bool TryStrToTime(const QString &text, TDateTime &value)
{
    return TryStrToTime(text, value, FormatSettings);
}

bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    TScanner scan(text);
    TDateTime time;
    if (!ScanTime(scan, time, settings) || !scan.AtEnd())
        return false;
    value = time;
    return true;
}

bool TryStrToDateTime(const QString &text, TDateTime &value)
{
    return TryStrToDateTime(text, value, FormatSettings);
}

bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    TScanner scan(text);
    TDateTime date = 0, time = 0;
    // A date may be followed by a time; if any text follows the date, it must be a complete time
    // and nothing more.
    if (ScanDate(scan, date, settings)) {
        if (!scan.AtEnd() && (!ScanTime(scan, time, settings) || !scan.AtEnd()))
            return false;
        value = Combine(date, time);
        return true;
    }
    // A time alone is a time on day 0.
    scan.SetPos(0);
    if (!ScanTime(scan, time, settings) || !scan.AtEnd())
        return false;
    value = time;
    return true;
}

TDateTime StrToDate(const QString &text)
{
    return StrToDate(text, FormatSettings);
}

TDateTime StrToDate(const QString &text, const TFormatSettings &settings)
{
    TDateTime value;
    if (!TryStrToDate(text, value, settings))
        ConvertError("'%1' is not a valid date", text);
    return value;
}

TDateTime StrToTime(const QString &text)
{
    return StrToTime(text, FormatSettings);
}

TDateTime StrToTime(const QString &text, const TFormatSettings &settings)
{
    TDateTime value;
    if (!TryStrToTime(text, value, settings))
        ConvertError("'%1' is not a valid time", text);
    return value;
}

TDateTime StrToDateTime(const QString &text)
{
    return StrToDateTime(text, FormatSettings);
}

TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings)
{
    TDateTime value;
    if (!TryStrToDateTime(text, value, settings))
        ConvertError("'%1' is not a valid date and time", text);
    return value;
}
