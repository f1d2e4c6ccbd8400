#pragma once

#include <QLatin1String>

// The suffixes of executable and library file names on this system. Every file name the product
// builds for one of its programs or libraries appends these, so that the Windows names of the
// product ("Navarch.exe", "tolvex.dll") become the local ones ("Navarch", "tolvex.so").
inline constexpr QLatin1String ExecutableSuffix{""};
inline constexpr QLatin1String LibrarySuffix{".so"};
