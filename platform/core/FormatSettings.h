#pragma once

#include <QChar>
#include <QString>

#include <array>

// How numbers, money, dates and times are written and read: the separators, patterns and names
// that the conversion functions (FormatDateTime, StrToDate, FloatToStr, StrToFloat, Format...)
// take. The date and time patterns use the letters of FormatDateTime.
struct TFormatSettings
{
    QString CurrencyString;
    // Where the currency string goes for positive amounts: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 0;
    // The negative amount pattern, 0 "($1)" to 15 "(1 $)", in the usual order of these codes.
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QChar ListSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString TimeAMString;
    QString TimePMString;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    // Sunday first.
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;
    // Two-digit years: 0 puts them in the current century; n > 0 puts them within the 100 years
    // that start n years before the current year.
    int TwoDigitYearCenturyWindow = 50;

    // Fixed, culture-independent settings: "." decimals, "," thousands, "MM/dd/yyyy" dates,
    // "HH:mm:ss" times, English names.
    static TFormatSettings Invariant();
    // The settings of the user's locale.
    static TFormatSettings Create();
};

// The process-wide settings the conversion functions use when given none. Initialised from the
// user's locale; the program adjusts it once at start-up, before other threads run, and only
// reads it afterwards.
extern TFormatSettings FormatSettings;
