#pragma once

// moc cannot read the library's concepts header, and needs nothing of it.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdint>

// The platform's fixed-point money type: a signed 64-bit integer holding the amount times 10,000
// (four decimal places). Stored and exchanged in that raw form.
struct Currency
{
    static constexpr int64_t Scale = 10000;
    int64_t Value = 0; // amount × 10,000

    static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
    friend constexpr bool operator==(Currency, Currency) = default;
    friend constexpr auto operator<=>(Currency, Currency) = default;
};

// Days since 1899-12-30 in local time; the fraction is the time of day.
using TDateTime = double;
