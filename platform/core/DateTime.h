#pragma once

#include "platform/core/Currency.h"
#include "platform/core/FormatSettings.h"
#include "platform/platform_export.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// Dates and times as TDateTime: days since 1899-12-30 in local time, the fraction is the time of
// day. Before that day the integral part is negative while the fraction still counts forwards
// from midnight: -1.25 is 1899-12-29 06:00. Decoding rounds to whole milliseconds.
// Every function is safe on any thread; those without a settings argument read FormatSettings.
// Failures raise EConvertError.

inline constexpr int MSecsPerDay = 86400000;
// The TDateTime of 1970-01-01 00:00.
inline constexpr double UnixDateDelta = 25569.0;

PLATFORM_EXPORT bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1..12.
PLATFORM_EXPORT int DaysInAMonth(int year, int month);

// Invalid parts give false (Try) or EConvertError "Invalid argument to date encode" / "Invalid
// argument to time encode". Years 1..9999; hours 0..23, minutes and seconds 0..59, ms 0..999.
PLATFORM_EXPORT bool TryEncodeDate(int year, int month, int day, TDateTime &date);
PLATFORM_EXPORT bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &time);
PLATFORM_EXPORT bool TryEncodeDateTime(
        int year, int month, int day, int hour, int minute, int second, int msec, TDateTime &value);
PLATFORM_EXPORT TDateTime EncodeDate(int year, int month, int day);
PLATFORM_EXPORT TDateTime EncodeTime(int hour, int minute, int second, int msec);
PLATFORM_EXPORT TDateTime
EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

PLATFORM_EXPORT void DecodeDate(TDateTime value, int &year, int &month, int &day);
PLATFORM_EXPORT void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);
PLATFORM_EXPORT void DecodeDateTime(TDateTime value,
                                    int &year,
                                    int &month,
                                    int &day,
                                    int &hour,
                                    int &minute,
                                    int &second,
                                    int &msec);
// 1 (Sunday) to 7 (Saturday).
PLATFORM_EXPORT int DayOfWeek(TDateTime value);
// The date part (time 00:00) and the time part (on 1899-12-30).
PLATFORM_EXPORT TDateTime DateOf(TDateTime value);
PLATFORM_EXPORT TDateTime TimeOf(TDateTime value);

// The local clock, to the millisecond.
PLATFORM_EXPORT TDateTime Now();
PLATFORM_EXPORT TDateTime Date();
PLATFORM_EXPORT TDateTime Time();

// Local TDateTime <-> QDateTime in local time.
PLATFORM_EXPORT QDateTime DateTimeToQDateTime(TDateTime value);
PLATFORM_EXPORT TDateTime QDateTimeToDateTime(const QDateTime &value);

// Local TDateTime <-> milliseconds since 1970-01-01 00:00 UTC (the form file times take here).
PLATFORM_EXPORT int64_t DateTimeToUnixMSec(TDateTime value);
PLATFORM_EXPORT TDateTime UnixMSecToDateTime(int64_t msecs);

// The packed DOS date of a local time: seconds are stored halved, so odd seconds (and
// milliseconds) are dropped. 0 for dates outside 1980..2107. FileDateToDateTime raises
// EConvertError for a packed value that is no valid date.
PLATFORM_EXPORT int32_t DateTimeToFileDate(TDateTime value);
PLATFORM_EXPORT TDateTime FileDateToDateTime(int32_t fileDate);

// Writes a TDateTime by a pattern. Letters (either case): d dd (day), ddd dddd (day names),
// ddddd (ShortDateFormat), dddddd (LongDateFormat), m mm (month; minute right after an hour),
// mmm mmmm (month names), yy yyyy, h hh (12-hour when an am/pm marker follows), n nn, s ss,
// z zzz, t (ShortTimeFormat), tt (LongTimeFormat), c (short date, then the long time unless it
// is midnight), am/pm a/p (in the case written), ampm (TimeAMString/TimePMString), "/" the date
// separator, ":" the time separator, text in single or double quotes as it is. An empty pattern
// means "c".
PLATFORM_EXPORT QString FormatDateTime(const QString &format, TDateTime value);
PLATFORM_EXPORT QString FormatDateTime(const QString &format,
                                       TDateTime value,
                                       const TFormatSettings &settings);

PLATFORM_EXPORT QString DateTimeToStr(TDateTime value);
PLATFORM_EXPORT QString DateTimeToStr(TDateTime value, const TFormatSettings &settings);
PLATFORM_EXPORT QString DateToStr(TDateTime value);
PLATFORM_EXPORT QString DateToStr(TDateTime value, const TFormatSettings &settings);
PLATFORM_EXPORT QString TimeToStr(TDateTime value);
PLATFORM_EXPORT QString TimeToStr(TDateTime value, const TFormatSettings &settings);

// Reads dates as numbers separated by DateSeparator in the order of ShortDateFormat (a missing
// year is the current one; two-digit years follow TwoDigitYearCenturyWindow) and times as
// h:n[:s[.z]] with TimeSeparator and an optional AM/PM marker. Blanks around are ignored.
// Errors: "'%s' is not a valid date", "'%s' is not a valid time",
// "'%s' is not a valid date and time".
PLATFORM_EXPORT bool TryStrToDate(const QString &text, TDateTime &value);
PLATFORM_EXPORT bool TryStrToDate(const QString &text,
                                  TDateTime &value,
                                  const TFormatSettings &settings);
PLATFORM_EXPORT bool TryStrToTime(const QString &text, TDateTime &value);
PLATFORM_EXPORT bool TryStrToTime(const QString &text,
                                  TDateTime &value,
                                  const TFormatSettings &settings);
PLATFORM_EXPORT bool TryStrToDateTime(const QString &text, TDateTime &value);
PLATFORM_EXPORT bool TryStrToDateTime(const QString &text,
                                      TDateTime &value,
                                      const TFormatSettings &settings);
PLATFORM_EXPORT TDateTime StrToDate(const QString &text);
PLATFORM_EXPORT TDateTime StrToDate(const QString &text, const TFormatSettings &settings);
PLATFORM_EXPORT TDateTime StrToTime(const QString &text);
PLATFORM_EXPORT TDateTime StrToTime(const QString &text, const TFormatSettings &settings);
PLATFORM_EXPORT TDateTime StrToDateTime(const QString &text);
PLATFORM_EXPORT TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings);
