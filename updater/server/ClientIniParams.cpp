#include "updater/server/ClientIniParams.h"

#include "platform/text/IniFile.h"
#include "platform/text/StringList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>
#include <mutex>

namespace {

std::mutex g_Lock;
QString g_FileName;
std::unique_ptr<TStringList> g_Params;

std::unique_ptr<TStringList> BuildParams(const QString &AFileName)
{
    auto params = std::make_unique<TStringList>();
    params->SetSorted(true);
    params->SetDuplicates(dupAccept);

    TMemIniFile ini(AFileName);
    TStringList sections;
    ini.ReadSections(sections);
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

    QString mode = params->Values(QStringLiteral("ServerMode")).toUpper();
    // An ini file of the older clients names no mode but has the CORBA section.
    if (mode.isEmpty() && ini.SectionExists(QStringLiteral("CORBA"))) {
        mode = QStringLiteral("CORBA");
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
    if (!g_FileName.isEmpty())
        return g_FileName;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Qor2Clnt.ini"));
}

const TStringList &ParamsLocked()
{
    if (!g_Params)
        g_Params = BuildParams(FileNameLocked());
    return *g_Params;
}

} // namespace

void SetClientIniFileName(const QString &AFileName)
{
    std::lock_guard lock(g_Lock);
    g_FileName = AFileName;
}

QString ClientIniFileName()
{
    std::lock_guard lock(g_Lock);
    return FileNameLocked();
}

QString GetClientIniParam(const QString &AName)
{
    std::lock_guard lock(g_Lock);
    return ParamsLocked().Values(AName);
}

const TStringList &ClientIniParamList()
{
    std::lock_guard lock(g_Lock);
    return ParamsLocked();
}

void ResetClientIniParams()
{
    std::lock_guard lock(g_Lock);
    g_Params.reset();
}
