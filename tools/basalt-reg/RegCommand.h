#pragma once

#include <QStringList>

#include <iosfwd>

// The command line of basalt-reg, with the syntax, messages and output of Windows reg.exe:
//   QUERY KEY [/v NAME | /ve] [/s]
//   ADD KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   DELETE KEY [/v NAME | /ve | /va] [/f]
//   EXPORT KEY FILE [/y]
//   IMPORT FILE
// Root keys in full or short form (HKCU, HKLM, HKCR). Questions (overwrite, delete) are answered
// from `in`; end of input answers No. Output goes to `out`, errors to `err`.
//
// Runs `args` (the arguments after the program name) and returns the exit status: 0 on success,
// 1 on any error, a bad command line or a declined question. A bad command line writes nothing.
int RunRegCommand(const QStringList &args, std::istream &in, std::ostream &out, std::ostream &err);
