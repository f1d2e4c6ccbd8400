#pragma once

#include <QString>

#include <exception>

// The start-up variables the updater shares with the client's start-up code, and the boot log.
//
// The variables are process-wide texts: they get the updater's values when the program loads and
// are completed during start-up (InitClientEnvironment), before any other thread runs; afterwards
// they are only read. Main thread only.

// Application name: the log folder, the registry root, the instance name.
extern QString AppName;
// Product name and version of the running program (the name until the format settings are made).
extern QString AppTitle;
// File name of the client launcher in the updater's folder.
extern QString ClientExeName;
// Installation prefix (/PREFIX).
extern QString Prefix;
// Prefix joined with /CACHE; kept for the client's code.
extern QString CacheName;
// Prefix joined with /REGNAME.
extern QString RegName;
// Registry root (under HKEY_CURRENT_USER) of the program's settings, with trailing "\".
extern QString RegRootKey;
// Kept for the client's code.
extern QString FormsRegKey;
extern QString GridsRegKey;
// Suffix of the log file name.
extern QString LogSuffix;
// The client ini file: its bare name until start-up makes it a full path.
extern QString ClientIniFile;
// Name of the instance mutex and of the instance channel.
extern QString InstanceName;

// AFirst + "_" + ASecond; just the other one when either is empty.
QString JoinNames(const QString &AFirst, const QString &ASecond);

// The log folder: the roaming application-data folder + AppName + "/ClientLog/".
QString LogFolder();
// Creates the log folder with its missing parents; failures are ignored (logging never raises).
void InitLogFolder();
// The log file: "QorBoot.log", or "QorBoot_" + LogSuffix + ".log", in the log folder.
QString BootLogFileName();
// Writes one line, the local date and time, a blank and the message, in the ANSI code page;
// ARewrite truncates the file first. Never raises: a line that cannot be written is lost.
void WriteBootLog(const QString &AMessage, bool ARewrite = false);
// Class name + ": " + message: how the log and the console name an exception.
QString ExceptionLogText(const std::exception &E);
// WriteBootLog(ExceptionLogText(E)).
void LogException(const std::exception &E);
