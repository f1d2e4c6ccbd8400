#pragma once

#include <QStringView>

// The suffixes of executable and library file names on this system. Every file name the product
// builds for one of its programs or libraries appends these, so that the Windows names of the
// product ("Navarch.exe", "tolvex.dll") become the local ones ("Navarch", "tolvex.so").
inline constexpr QStringView ExecutableSuffix = u"";
inline constexpr QStringView LibrarySuffix = u".so";
