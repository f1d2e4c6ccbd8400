/*
 * Tests the date and time routines, which store a date as a count of days from 1899-12-30 with the
 * time of day as the fraction. The tests encode and decode such values and reject invalid dates
 * and times. They also convert values to and from Unix milliseconds and packed file dates, format
 * them with patterns and parse them from text. UpdaterSettings supplies the format settings for
 * the formatting and parsing tests. Each parsing test sets TwoDigitYearCenturyWindow itself, so
 * its expectations depend only on the current year. No state is shared between tests.
 */
#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The settings the updater applies at start-up: dates "dd.mm.yyyy", times "hh:mm:ss".
TFormatSettings UpdaterSettings()
{
    // Starts from the invariant settings and overrides only separators and formats, so month and
    // day names and the AM/PM strings seen in the expectations come from Invariant.
    TFormatSettings s = TFormatSettings::Invariant();
    s.DateSeparator = u'.';
    // The '/' in the format stands for DateSeparator, which is why both "ddddd" and "dd/mm/yyyy"
    // print "05.03.2024".
    s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.TimeSeparator = u':';
    s.LongTimeFormat = QStringLiteral("hh:mm:ss");
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u' ';
    return s;
}

// One row of the round-trip table: a calendar date and the serial number it must encode to and
// decode from.
struct TDateCase
{
    const char *Name;
    int Year, Month, Day;
    // Whole days counted from 1899-12-30, negative before it; whole numbers, so exact equality on
    // the double is sound.
    double Serial;
};

} // namespace

TEST(DateTime, EncodeDecodeRoundTrip)
{
    // Worked check: 1970-01-01 lies 25569 days after 1899-12-30. The year 1 and year 9999 rows pin
    // both ends of the accepted range, and the leap-day rows cover the 29th and the day after it.
    const TDateCase cases[] = {
            {"epoch", 1899, 12, 30, 0},
            {"day before epoch", 1899, 12, 29, -1},
            {"year 1", 1, 1, 1, -693593},
            {"year 9999", 9999, 12, 31, 2958465},
            {"unix epoch", 1970, 1, 1, 25569},
            {"leap day 2000", 2000, 2, 29, 36585},
            {"leap day 2024", 2024, 2, 29, 45351},
            {"day after leap day", 2024, 3, 1, 45352},
    };
    for (const auto &c : cases) {
        // Labels any failure with the row's name, because the loop alone would not say which date
        // broke.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Serial);
        int y, m, d;
        DecodeDate(c.Serial, y, m, d);
        EXPECT_EQ(y, c.Year);
        EXPECT_EQ(m, c.Month);
        EXPECT_EQ(d, c.Day);
    }
}

TEST(DateTime, InvalidPartsRaiseAndTryFails)
{
    struct
    {
        const char *Name;
        int Year, Month, Day;
    } badDates[] = {{"Feb 29 in a common year", 2023, 2, 29},
                    {"Feb 29 in 1900", 1900, 2, 29},
                    {"month 13", 2024, 13, 1},
                    {"day 0", 2024, 1, 0},
                    {"April 31", 2024, 4, 31},
                    {"year 0", 0, 1, 1},
                    {"year 10000", 10000, 1, 1}};
    for (const auto &c : badDates) {
        SCOPED_TRACE(c.Name);
        // The sentinel 123 shows that a failed TryEncodeDate leaves its output untouched.
        TDateTime out = 123;
        EXPECT_FALSE(TryEncodeDate(c.Year, c.Month, c.Day, out));
        EXPECT_EQ(out, 123);
        // The try/ADD_FAILURE/catch pattern checks the message text as well as the type, which
        // EXPECT_THROW alone would not do.
        try {
            EncodeDate(c.Year, c.Month, c.Day);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to date encode"));
        }
    }
    // Positive control: 2000 is divisible by 400, so its Feb 29 is accepted, unlike 1900's in the
    // table above.
    EXPECT_TRUE([] {
        TDateTime t;
        return TryEncodeDate(2000, 2, 29, t);
    }());
    // Each array is hour, minute, second and millisecond. Each row has exactly one part just past
    // its range or below zero.
    for (auto parts : {std::array{24, 0, 0, 0},
                       std::array{0, 60, 0, 0},
                       std::array{0, 0, 60, 0},
                       std::array{0, 0, 0, 1000},
                       std::array{-1, 0, 0, 0}}) {
        try {
            EncodeTime(parts[0], parts[1], parts[2], parts[3]);
            ADD_FAILURE() << parts[0] << ":" << parts[1] << ":" << parts[2] << "." << parts[3];
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to time encode"));
        }
    }
}

TEST(DateTime, TimeOfDayAndNegativeValues)
{
    // Before the epoch the fraction still counts forward from midnight.
    const TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    // The day part and the quarter day share the sign: -1 for 1899-12-29 minus 0.25 for 06:00
    // gives -1.25, not -0.75.
    EXPECT_DOUBLE_EQ(v, -1.25);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(QDate(y, mo, d), QDate(1899, 12, 29));
    EXPECT_EQ(QTime(h, mi, s, ms), QTime(6, 0));

    // A value a hair below midnight rounds up to the next day rather than giving 24:00.
    DecodeDateTime(EncodeDate(2024, 3, 1) - 1e-10, y, mo, d, h, mi, s, ms);
    // 1e-10 of a day is far below a millisecond, so decoding rounds up to midnight of March 1
    // rather than reporting Feb 29 at 24:00.
    EXPECT_EQ(QDate(y, mo, d), QDate(2024, 3, 1));
    EXPECT_EQ(h, 0);

    const TDateTime t = EncodeDateTime(2024, 7, 15, 23, 59, 58, 999);
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(QTime(h, mi, s, ms), QTime(23, 59, 58, 999));
    // DayOfWeek counts from 1 for Sunday, so Monday is 2 and Saturday is 7.
    EXPECT_EQ(DayOfWeek(t), 2); // a Monday
    EXPECT_EQ(DayOfWeek(0), 7); // 1899-12-30 was a Saturday
}

TEST(DateTime, UnixMillisecondsRoundTripThroughLocalTime)
{
    // The samples cover the Unix epoch, a value with milliseconds, a leap day and one day before
    // the epoch. A negative sample checks that times before 1970 survive the round trip.
    const int64_t samples[] = {0, 1700000000123, 951782400000 /* 2000-02-29 UTC */, -86400000};
    for (const int64_t ms : samples) {
        SCOPED_TRACE(ms);
        // The value passes through local time, so the round trip must hold in whatever time zone
        // runs the test.
        const TDateTime local = UnixMSecToDateTime(ms);
        EXPECT_EQ(DateTimeToUnixMSec(local), ms);
        // The result must also agree with Qt's own conversion of the same milliseconds.
        EXPECT_EQ(DateTimeToQDateTime(local), QDateTime::fromMSecsSinceEpoch(ms));
    }
}

TEST(DateTime, FileDateKeepsEvenSecondsOnly)
{
    struct
    {
        const char *Name;
        int Second;
        int Msec;
        int Expected;
    } cases[] = {{"even", 4, 0, 4}, {"odd rounds down", 5, 0, 4}, {"msecs dropped", 58, 999, 58}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TDateTime v = EncodeDateTime(2021, 11, 30, 17, 45, c.Second, c.Msec);
        const int32_t packed = DateTimeToFileDate(v);
        EXPECT_EQ(FileDateToDateTime(packed), EncodeDateTime(2021, 11, 30, 17, 45, c.Expected, 0));
    }
    // 1980-01-01 at midnight packs the date into the high 16 bits as 0x21, which is month 1
    // shifted left by 5 plus day 1, with a year offset of 0 and all time bits 0.
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1980, 1, 1)), 0x00210000);
    // A date before 1980 cannot be packed and gives 0.
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
    // Zero unpacks to month 0 and day 0, which is not a date, so the conversion raises instead of
    // returning a value.
    EXPECT_THROW(FileDateToDateTime(0), EConvertError); // month 0
}

TEST(DateTime, FormatDateTimePatterns)
{
    // The date for every row is Tuesday 2024-03-05 at 14:07:09.045, so each specifier's output can
    // be read off directly.
    const TFormatSettings s = UpdaterSettings();
    const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    struct
    {
        const char *Format;
        const char *Expected;
    } cases[] = {
            {"d dd ddd dddd", "5 05 Tue Tuesday"},
            {"m mm mmm mmmm", "3 03 Mar March"},
            {"yy yyyy", "24 2024"},
            {"h hh n nn s ss z zzz", "14 14 7 07 9 09 45 045"},
            {"hh:mm", "14:07"}, // m after h is the minute
            {"h:nn am/pm", "2:07 pm"},
            {"hh AM/PM", "02 PM"},
            {"h a/p", "2 p"},
            {"h ampm", "2 PM"},
            {"ddddd", "05.03.2024"},
            {"dd/mm/yyyy", "05.03.2024"},
            {"t", "14:07"},
            {"tt", "14:07:09"},
            {"c", "05.03.2024 14:07:09"},
            {"", "05.03.2024 14:07:09"},
            {"'d' \"mm\" d", "d mm 5"},
            {"YYYY-MM-DD", "2024-03-05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Format);
        // In the table, "n" is the minute and "z"/"zzz" the millisecond, padded to 045. The am/pm
        // and a/p specifiers print in the letter case the pattern uses, while "ampm" prints the
        // settings' own text. "ddddd", "t", "tt" and "c" expand to the short date, short time,
        // long time and both. An empty format behaves as "c", and quoted text is copied literally.
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Format), v, s), QString::fromUtf8(c.Expected));
    }
    // Hour 0 in 12-hour form prints as 12, not 0.
    EXPECT_EQ(FormatDateTime(QStringLiteral("h:nn am/pm"), EncodeTime(0, 30, 0, 0), s),
              QStringLiteral("12:30 am"));
    // With a zero time fraction DateTimeToStr prints only the date, unlike the "c" row, which adds
    // the time.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), s), QStringLiteral("05.03.2024"));
    EXPECT_EQ(DateToStr(v, s), QStringLiteral("05.03.2024"));
    EXPECT_EQ(TimeToStr(v, s), QStringLiteral("14:07:09"));
}

TEST(DateTime, ParsingWithSettings)
{
    TFormatSettings s = UpdaterSettings();
    // A window of 0 puts two-digit years in the current century, as the "05.03.24" row expects.
    s.TwoDigitYearCenturyWindow = 0;
    // Integer division truncates, so 2024 gives 2000.
    const int century = QDate::currentDate().year() / 100 * 100;
    struct
    {
        const char *Text;
        TDateTime Expected;
    } good[] = {
            {"05.03.2024", EncodeDate(2024, 3, 5)},
            {" 5.3.2024 ", EncodeDate(2024, 3, 5)},
            {"05.03.24", EncodeDate(century + 24, 3, 5)},
            {"05.03.2024 14:07", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
            {"05.03.2024 14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
            {"05.03.2024 2:07:09 PM", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
            {"14:07", EncodeTime(14, 7, 0, 0)},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.Text);
        // The good rows show that surrounding spaces and one-digit parts are accepted, seconds are
        // optional, and a PM suffix adds 12 to the hour (2 becomes 14). Text with only a time
        // gives a value whose day part is 0.
        EXPECT_DOUBLE_EQ(StrToDateTime(QString::fromUtf8(c.Text), s), c.Expected);
    }
    // "12:00 AM" is midnight, serial 0.
    EXPECT_EQ(StrToTime(QStringLiteral("12:00 AM"), s), 0);
    // Digits after the decimal separator in a time are read as milliseconds.
    EXPECT_EQ(StrToTime(QStringLiteral("12:30:15.250"), s), EncodeTime(12, 30, 15, 250));

    struct
    {
        const char *Name;
        const char *Text;
        const char *Message;
        // The function pointer lets one table drive StrToDate, StrToTime and StrToDateTime, each
        // of which raises with its own wording.
        TDateTime (*Parse)(const QString &, const TFormatSettings &);
    } bad[] = {
            {"impossible day", "31.02.2024", "'31.02.2024' is not a valid date", &StrToDate},
            {"wrong separator", "05/03/2024", "'05/03/2024' is not a valid date", &StrToDate},
            {"trailing text", "05.03.2024x", "'05.03.2024x' is not a valid date", &StrToDate},
            {"empty date", "", "'' is not a valid date", &StrToDate},
            {"hour 25", "25:00", "'25:00' is not a valid time", &StrToTime},
            {"13 PM", "13:00 PM", "'13:00 PM' is not a valid time", &StrToTime},
            {"date and bad time",
             "05.03.2024 1x",
             "'05.03.2024 1x' is not a valid date and time",
             &StrToDateTime},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.Name);
        try {
            c.Parse(QString::fromUtf8(c.Text), s);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

TEST(DateTime, TwoDigitYearWindow)
{
    TFormatSettings s = UpdaterSettings();
    // A window of 50 starts the 100-year span 50 years before the current year.
    s.TwoDigitYearCenturyWindow = 50;
    const int year = QDate::currentDate().year();
    // Two-digit years land within the 100 years starting 50 years ago.
    for (const int yy : {0, 49, 50, 99}) {
        SCOPED_TRACE(yy);
        // The year is zero-padded to two digits, so 0 is sent as "00".
        const TDateTime v = StrToDate(QStringLiteral("01.01.%1").arg(yy, 2, 10, QChar(u'0')), s);
        int y, m, d;
        DecodeDate(v, y, m, d);
        // The year keeps its two digits and falls in the half-open range [year - 50, year + 50).
        EXPECT_EQ(y % 100, yy);
        EXPECT_GE(y, year - 50);
        EXPECT_LT(y, year + 50);
    }
}
