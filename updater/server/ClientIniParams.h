#pragma once

#include <QString>

#include <memory>

class TStringList;

// The flattened parameter list of the client ini file: the lines of COMMON and SERVER and of the
// section that the server mode names (HTTP, CORBA), sorted, one name=value per line. A session
// and its transports read their settings from it when no ini file object is handed to them.
//
// The list is built once per process on the first lookup and not refreshed. Any thread may look
// up; the file name is meant to be set at start-up, before the first lookup.

// The client ini file the list is read from; until set, "Qor2Clnt.ini" beside the executable.
void SetClientIniFileName(const QString &AFileName);
QString ClientIniFileName();

// The value of the first line of that name in sorted order (names ignore case); empty when none.
QString GetClientIniParam(const QString &AName);
// The whole list as it is now (built on first use): a snapshot that a later reset leaves as it is.
std::shared_ptr<const TStringList> ClientIniParamList();
// Forgets the list so that the next lookup reads the file again (for a new file name).
void ResetClientIniParams();
