/*
 * Holds the process-wide TUpdaterParams and implements its defaults, the effective update kind,
 * the resource description and the client ini helpers. Init builds and loads a new instance before
 * installing it. The stored values live in section "Updater", chosen by the constructor. The
 * resource description, connection ini text and server flag are plain members and are never
 * stored.
 */
#include "updater/Updater_Params.h"

#include "basalt/utils/NXMLUtils.h"
#include "platform/text/IniFile.h"
#include "platform/text/StringList.h"

#include <algorithm>

namespace {

std::unique_ptr<TUpdaterParams> GUpdaterParams;

} // namespace

TUpdaterParams::TUpdaterParams(const QString &ARegRootKey,
                               const QString &AClientExeName,
                               const QString &AClientIniFile)
    : TParams(ARegRootKey)
    , FClientIniFile(AClientIniFile)
    , FResData(DefaultResData(AClientExeName))
{
    // Replaces the "Params" section that TParams chose, before any value is read or written.
    SetCurrentSection(QStringLiteral("Updater"));
}

TUpdaterParams &TUpdaterParams::Init(const QString &ARegRootKey,
                                     const QString &AClientExeName,
                                     const QString &AClientIniFile)
{
    // Load runs before the assignment, so a Load that raises leaves the earlier instance in place.
    auto params = std::make_unique<TUpdaterParams>(ARegRootKey, AClientExeName, AClientIniFile);
    params->Load();
    GUpdaterParams = std::move(params);
    return *GUpdaterParams;
}

TUpdaterParams *TUpdaterParams::Instance()
{
    return GUpdaterParams.get();
}

void TUpdaterParams::FreeInstance()
{
    GUpdaterParams.reset();
}

// These declarations also fix each value's type: integer for the kinds and CheckUpdate, string for
// Path and ExPathes.
void TUpdaterParams::SetDefaults()
{
    SetValue(QStringLiteral("UpdateKind"), ukServerChoice);
    SetValue(QStringLiteral("ServerUpdateKind"), ukShare);
    SetValue(QStringLiteral("CheckUpdate"), 1);
    SetValue(QStringLiteral("Path"), QString());
    SetValue(QStringLiteral("ExPathes"), QString());
}

int TUpdaterParams::GetUpdateKind() const
{
    const int stored = _UpdateKind();
    // Example: stored 3 with the server flag set and ServerUpdateKind 2 gives 2; stored 3 without
    // the flag gives 3; stored 1 gives 1 whatever the flag.
    return FTakedServer && stored == ukServerChoice ? ServerUpdateKind() : stored;
}

// %1 appends the upper-cased executable suffix to the UPDATER item's path. %2 is the client
// launcher's name, upper-cased and escaped so it can sit inside an XML attribute.
QString TUpdaterParams::DefaultResData(const QString &AClientExeName)
{
    return QStringLiteral("<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>"
                          "<RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" "
                          "REQUIRED=\"0\"><ITEM><ITEM PATH=\"*.INI\"/></ITEM></RESOURCE>"
                          "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" "
                          "REQUIRED=\"1\"><ITEM><ITEM PATH=\"UPDATER%1\"/></ITEM></RESOURCE>"
                          "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" "
                          "REQUIRED=\"1\"><ITEM><ITEM PATH=\"%2\"/><ITEM PATH=\"*.OCX\"/>"
                          "<ITEM PATH=\"KILLCACHE.BAT\"/><ITEM PATH=\"*.BPL\"/></ITEM></RESOURCE>"
                          "</RESOURCE></RESOURCELIST>")
            .arg(QStringLiteral(QOR_EXE_SUFFIX).toUpper(),
                 AClientExeName.toUpper().toHtmlEscaped());
}

IXMLNode TUpdaterParams::GetResData() const
{
    return XMLPr::Load(FResData);
}

void TUpdaterParams::GetResNames(const IXMLNode &ARoot, bool /*ARequiredOnly*/, QStringList &ANames)
{
    ANames.clear();
    IXMLNode container;
    // Only the direct children of the first RESOURCE element the helper finds are read. With the
    // default description the result is UPDATER, CLIENT.
    if (!XMLPr::FindNode(ARoot, QStringLiteral("RESOURCE"), container))
        return;
    for (IXMLNode resource : XMLPr::GetChildNodes(container)) {
        QString required;
        if (XMLPr::GetAttr(resource, QStringLiteral("REQUIRED"), required)
            && required == QLatin1String("1"))
            ANames.append(XMLPr::GetAttr(resource, QStringLiteral("NAME")).AsString());
    }
}

int TUpdaterParams::Downloads() const
{
    // Read from the file on each call; a missing key gives 1. The clamp turns 0 into 1 and 40 into
    // 16.
    const int value = TMemIniFile(FClientIniFile)
                              .ReadInteger(QStringLiteral("Updater"),
                                           QStringLiteral("Downloads"),
                                           1);
    return std::clamp(value, 1, MaxDownloads);
}

std::unique_ptr<TMemIniFile> TUpdaterParams::CreateConnectionIniFile() const
{
    // The client ini is read into memory. Each key of each section of the ConnectionIni text is
    // then written over it, replacing matching keys and adding the others.
    auto ini = std::make_unique<TMemIniFile>(FClientIniFile);
    TStringList lines;
    lines.SetText(FConnectionIni);
    TMemIniFile overlay;
    overlay.SetStrings(lines);
    TStringList sections;
    overlay.ReadSections(sections);
    for (int s = 0; s < sections.Count(); ++s) {
        const QString section = sections.Strings(s);
        TStringList idents;
        overlay.ReadSection(section, idents);
        for (int k = 0; k < idents.Count(); ++k) {
            const QString ident = idents.Strings(k);
            ini->WriteString(section, ident, overlay.ReadString(section, ident, QString()));
        }
    }
    return ini;
}
