/*
 * Reads the client ini file once into a sorted name=value list and answers lookups from it under
 * one mutex. The list joins the COMMON and SERVER sections and the section named by ServerMode.
 * Setting a file name does not drop a list already built; ResetClientIniParams makes the next
 * lookup rebuild it from the current name.
 */
#include "updater/server/ClientIniParams.h"

#include "platform/text/IniFile.h"
#include "platform/text/StringList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>
#include <mutex>

namespace {

std::mutex Lock;
QString FileName;
// Replaced, never changed, once built: a snapshot handed out stays as it was.
std::shared_ptr<const TStringList> Params;

std::unique_ptr<TStringList> BuildParams(const QString &AFileName)
{
    auto params = std::make_unique<TStringList>();
    params->SetSorted(true);
    // A name present in more than one section is kept once per line, not merged.
    params->SetDuplicates(dupAccept);

    TMemIniFile ini(AFileName);
    TStringList sections;
    ini.ReadSections(sections);
    // No sections means a plain name=value list or no file at all; a missing file gives an empty
    // list.
    if (sections.Count() == 0) {
        // A file without sections is a plain list of name=value lines.
        if (QFile::exists(AFileName))
            params->LoadFromFile(AFileName);
        return params;
    }

    TStringList lines;
    ini.ReadSectionValues(QStringLiteral("COMMON"), lines);
    params->AddStrings(lines);
    lines.Clear();
    ini.ReadSectionValues(QStringLiteral("SERVER"), lines);
    params->AddStrings(lines);

    // ServerMode may come from COMMON or SERVER and is upper-cased before it names the section
    // read below.
    QString mode = params->Values(QStringLiteral("ServerMode")).toUpper();
    // An ini file of the older clients names no mode but has the CORBA section.
    if (mode.isEmpty() && ini.SectionExists(QStringLiteral("CORBA"))) {
        mode = QStringLiteral("CORBA");
        // Written back so that readers of ServerMode see the mode that was assumed.
        params->SetValues(QStringLiteral("ServerMode"), mode);
    }
    if (!mode.isEmpty()) {
        lines.Clear();
        ini.ReadSectionValues(mode, lines);
        params->AddStrings(lines);
    }
    return params;
}

QString FileNameLocked()
{
    if (!FileName.isEmpty())
        return FileName;
    // Without a set name, "Qor2Clnt.ini" in the executable's folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Qor2Clnt.ini"));
}

const std::shared_ptr<const TStringList> &ParamsLocked()
{
    // Built on the first lookup and again on the first lookup after a reset.
    if (!Params)
        Params = BuildParams(FileNameLocked());
    return Params;
}

} // namespace

void SetClientIniFileName(const QString &AFileName)
{
    std::lock_guard lock(Lock);
    FileName = AFileName;
}

QString ClientIniFileName()
{
    std::lock_guard lock(Lock);
    return FileNameLocked();
}

QString GetClientIniParam(const QString &AName)
{
    std::lock_guard lock(Lock);
    return ParamsLocked()->Values(AName);
}

std::shared_ptr<const TStringList> ClientIniParamList()
{
    std::lock_guard lock(Lock);
    // The caller keeps this snapshot even after a reset replaces the shared list.
    return ParamsLocked();
}

void ResetClientIniParams()
{
    std::lock_guard lock(Lock);
    Params.reset();
}
