#include "updater/ClientUpdateUtils.h"

#include "basalt/controls/SkReg_Form.h"
#include "basalt/utils/KsFileUtils.h"
#include "basalt/utils/KsParamStr.h"
#include "basalt/utils/KsXMLUtils.h"
#include "basalt/utils/NXMLUtils.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/PlatformNames.h"
#include "platform/core/ResourceString.h"
#include "platform/gui/Application.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/text/IniFile.h"
#include "platform/text/StringList.h"
#include "updater/UpdaterServices.h"
#include "updater/Updater_Params.h"
#include "updater/server/NError.h"
#include "updater/server/NServerExec.h"
#include "updater/server/NServerMain.h"
#include "updater/server/NServerResult.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>

#include <chrono>
#include <thread>
#include <vector>

namespace {

TResourceString SPathListUnreachable("Ни один путь из списка %s не доступен. ");
TResourceString SShareUnreachable("Указанный путь: %s не доступен. ");
TResourceString SShareIncomplete("Папка: %s не содержит необходимых файлов.");
TResourceString SCannotUpdateFile("Не удалось обновить файл: %s");
TResourceString SCopyingFile("Копируется файл: ");
TResourceString SDeletingFile("Удаляется файл: ");
TResourceString SUpdateCaption("Обновление файлов программы");
TResourceString SUpdateStatus("Процесс обновления..");

// Sleeps on the main thread, then lets the progress window repaint.
void DefaultRetryWait(int AAttempt)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(AAttempt * 500));
    for (int i = 0; i <= 100; ++i)
        QCoreApplication::processEvents();
}

// The progress window of one apply, when the updater shows windows and the apply wants one: the
// engine's window member holds it while the scope lives (the steps write their status there) and
// is emptied when the apply ends, however it ends. AMaximum > 0 sets the bar's range.
class ProgressWindowScope
{
public:
    ProgressWindowScope(std::unique_ptr<TProgForm> &AForm, bool AWanted, int AMaximum = 0)
        : FForm(AForm)
    {
        if (!AWanted || !UpdaterServices::Current().ShowProgressWindows)
            return;
        FForm = std::make_unique<TProgForm>();
        FForm->setWindowTitle(SUpdateCaption);
        if (AMaximum > 0)
            FForm->ProgressBar()->setMaximum(AMaximum);
        FForm->StatusLabel()->setText(SUpdateStatus);
        FForm->show();
        FForm->repaint();
    }
    ~ProgressWindowScope() { FForm.reset(); }
    ProgressWindowScope(const ProgressWindowScope &) = delete;
    ProgressWindowScope &operator=(const ProgressWindowScope &) = delete;

private:
    std::unique_ptr<TProgForm> &FForm;
};

// Logs the text and raises it.
[[noreturn]] void Fail(const QString &AText)
{
    TUpdateEngine::Log(AText);
    throw ENError(AText, -1);
}

QString ReduceDoubledBackslashes(QString AText)
{
    while (AText.contains(QLatin1String("\\\\")))
        AText.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return AText;
}

// Appends an addition after one blank; an empty addition changes nothing.
void JoinArgument(QString &AText, const QString &AAddition)
{
    if (AAddition.isEmpty())
        return;
    AText = AText.isEmpty() ? AAddition : AText + QLatin1Char(' ') + AAddition;
}

} // namespace

// --- TUpdateEngine ---

TUpdateEngine::TUpdateEngine()
    : FExePath(GetExePath())
{
    TUpdaterParams *params = TUpdaterParams::Instance();
    Assert(params != nullptr);
    FResData = params->GetResData();
    FResDataElement = LoadFromXML(FResData.xml(), true);
    TUpdaterParams::GetResNames(FResData, true, FResNames);
}

TUpdateEngine::~TUpdateEngine() = default;

void TUpdateEngine::SetExePath(const QString &AValue)
{
    FExePath = IncludeTrailingPathDelimiter(AValue);
}

QString TUpdateEngine::GetExePath()
{
    return IncludeTrailingPathDelimiter(ExecutableDir());
}

QString TUpdateEngine::LookupPath(const QString &APathes, bool ARaiseException)
{
    TCursorGuard busy;
    TStringList items;
    items.SetDelimiter(QLatin1Char(';'));
    items.SetDelimitedText(APathes);
    for (int i = 0; i < items.Count(); ++i) {
        const QString item = items.Strings(i).trimmed();
        if (!item.isEmpty() && DirectoryExists(NormalizeFileName(item)))
            return item;
    }
    const QString text = Format(SPathListUnreachable, {ToNativePath(APathes)});
    Log(text);
    if (ARaiseException)
        throw ENError(text, -1);
    return QString();
}

QString TUpdateEngine::UpdaterArguments(bool AInteractive, const QString &AEngineParams)
{
    QString text = GetParamStr();
    JoinArgument(text, QStringLiteral("/ROOTPROCESS:") + QString::number(CurrentProcessId()));
    if (!AInteractive)
        JoinArgument(text, QStringLiteral("/UPDATEMODE"));
    JoinArgument(text, AEngineParams);
    return text;
}

void TUpdateEngine::StartUpdater(bool AInteractive, const QString &AEngineParams)
{
    ShellStart(GetExePath() + QStringLiteral("updater") + ExecutableSuffix,
               SplitCommandLine(UpdaterArguments(AInteractive, AEngineParams)));
}

void TUpdateEngine::LoadParamsFromServer()
{
    TUpdaterParams &params = *TUpdaterParams::Instance();
    ComPtr<INServerTask> task = GetNServerTaskIntf(NTASK_PROVIDER,
                                                   QStringLiteral("CLIENTUPDATE"),
                                                   QStringLiteral("get_resource_description"));
    const QString reply = task->Exec(true, NSTATUS_DEFAULT);
    const IXMLNode root = XMLPr::Load(ShowWarningsAndHintsXML(reply));

    QString value;
    if (XMLPr::GetStrAttr(root, QStringLiteral("client_resource_description"), value))
        params.SetResData(XMLStrToStr(value, true));
    if (XMLPr::GetStrAttr(root, QStringLiteral("client_update_type_default"), value)) {
        params.SetServerUpdateKind(StrToInt(value));
        params.SetTakedServer(true);
    }
    if (XMLPr::GetStrAttr(root, QStringLiteral("client_share_folder"), value))
        params.SetPath(value);
    if (XMLPr::GetStrAttr(root, QStringLiteral("client_pathes_list"), value))
        params.SetExPathes(value);
    if (XMLPr::GetStrAttr(root, QStringLiteral("update_server_ini"), value))
        params.SetConnectionIni(value);
    // The update server's settings inside client_updater_params win over update_server_ini.
    if (XMLPr::GetValue(root, QStringLiteral("client_updater_params"), value) && !value.isEmpty()) {
        const IXMLNode updaterParams = XMLPr::Load(value);
        QString ini;
        if (XMLPr::GetValue(updaterParams, QStringLiteral("ini"), ini) && !ini.isEmpty())
            params.SetConnectionIni(ini);
    }
}

bool TUpdateEngine::GetUpdateServerConnection(std::unique_ptr<TNServer> &AServer)
{
    const TUpdaterParams &params = *TUpdaterParams::Instance();
    if (params.ConnectionIni().isEmpty())
        return false;
    Log(QStringLiteral("Switching to update server.."));
    // A connection that fails on the way leaves no update server behind.
    auto clear = qScopeGuard([&AServer] { AServer.reset(); });
    auto server = std::make_unique<TNServer>();
    {
        const std::unique_ptr<TMemIniFile> ini = params.CreateConnectionIniFile();
        server->Init(ini.get());
    }
    Log(QStringLiteral("Open connection..."));
    server->OpenNoBody();
    AServer = std::move(server);
    clear.dismiss();
    return true;
}

QStringList TUpdateEngine::GetResourceMasks(const QStringList &ANames) const
{
    QStringList masks;
    IXMLNode container;
    if (!XMLPr::FindNode(FResData, QStringLiteral("RESOURCE"), container))
        return masks;
    for (IXMLNode resource = container.firstChild(); resource; resource = resource.nextSibling()) {
        if (resource.nodeType() != NODE_ELEMENT || resource.nodeName() != QLatin1String("RESOURCE"))
            continue;
        QString name;
        if (!XMLPr::GetAttr(resource, QStringLiteral("NAME"), name)
            || !ANames.contains(name, Qt::CaseInsensitive))
            continue;
        IXMLNode item;
        if (!XMLPr::FindNode(resource, QStringLiteral("ITEM"), item))
            continue;
        for (IXMLNode path = item.firstChild(); path; path = path.nextSibling()) {
            if (path.nodeType() != NODE_ELEMENT)
                continue;
            QString mask;
            if (XMLPr::GetAttr(path, QStringLiteral("PATH"), mask) && !mask.isEmpty()
                && !masks.contains(mask, Qt::CaseInsensitive))
                masks.append(mask);
        }
    }
    return masks;
}

void TUpdateEngine::MoveToDeleted(const QString &ATarget)
{
    // A symbolic link is moved aside as the entry it is, dangling or not: left in place, it
    // would block the staged file's rename on every run.
    if (!EntryExists(ATarget) || DirectoryExists(ATarget))
        return;
    const QString backup = ATarget + TUpdaterTransaction::DelSuffix;
    if (EntryExists(backup)) {
        // A backup left by an earlier run (a file that was in use then): try again. One that
        // still cannot go makes the rename below fail.
        FileSetAttr(backup, faArchive);
        DeleteFile(backup);
    }
    bool moved = false;
    for (int attempt = 1; attempt <= 3 && !moved; ++attempt) {
        moved = RenameFileNoReplace(ATarget, backup);
        if (!moved) {
            if (const auto &wait = UpdaterServices::Current().RetryWait)
                wait(attempt);
            else
                DefaultRetryWait(attempt);
        }
    }
    if (!moved)
        Fail(Format(SCannotUpdateFile, {ReduceDoubledBackslashes(ATarget)}));
    TUpdaterTransaction::GlobalAddChange(backup, actDelete);
}

void TUpdateEngine::Log(const QString &AText)
{
    if (const auto &log = UpdaterServices::Current().Log)
        log(AText);
}

// --- TUpdateFromShare ---

TUpdateFromShare::TUpdateFromShare(const QString &AUpdatePath, bool AExShare)
    : FUpdatePath(NormalizeFileName(AUpdatePath))
    , FExShare(AExShare)
{}

TUpdateFromShare::~TUpdateFromShare() = default;

QString TUpdateFromShare::ServerLibraryName()
{
    return QStringLiteral("tolvex") + LibrarySuffix;
}

void TUpdateFromShare::CompareWithShare(const QStringList &AMasks, const TChangeProc &AProc)
{
    if (FUpdatePath.isEmpty())
        return;
    FIsUpdate = false;
    // The user reads the path as the system writes it.
    const QString shownPath = ToNativePath(FUpdatePath);
    if (!DirectoryExists(FUpdatePath))
        Fail(Format(SShareUnreachable, {shownPath}));
    const QString incomplete = Format(SShareIncomplete, {shownPath});
    // Share names resolve ignoring case, the marker's as well.
    if (!FileExists(ResolvePath(shownPath, ServerLibraryName())))
        Fail(incomplete);

    TFilesList share;
    if (!share.BuildFileList(AMasks, FUpdatePath))
        Fail(incomplete);
    TFilesList local;
    local.BuildFileList(AMasks, FExePath);

    // Overlapping masks list a file twice: each name is compared and changed once.
    QStringList copies;
    for (int i = 0; i < share.Count(); ++i) {
        const QString name = share.Strings(i);
        if (i > 0 && AnsiCompareText(name, share.Strings(i - 1)) == 0)
            continue;
        int index = -1;
        if (local.Find(name, index)) {
            if (!share.GetData(i)->Equals(local.GetData(index)))
                copies.append(name);
            while (local.Find(name, index))
                local.Delete(index);
        } else {
            copies.append(name);
        }
    }
    QStringList deletes;
    for (int i = 0; i < local.Count(); ++i)
        if (deletes.isEmpty() || AnsiCompareText(local.Strings(i), deletes.last()) != 0)
            deletes.append(local.Strings(i));
    // Every name is checked before the first change, so a name that would leave the
    // installation stops the update with nothing touched.
    for (const QString &name : copies + deletes)
        CheckRelativeName(name);

    if (FProgForm)
        FProgForm->ProgressBar()->setMaximum(copies.size() + deletes.size());
    for (const QString &name : copies)
        AProc(name, actCopy);
    for (const QString &name : deletes)
        AProc(name, actDelete);
}

void TUpdateFromShare::FlagUpdate(const QString &, TActionUpdate)
{
    FIsUpdate = true;
}

bool TUpdateFromShare::HasUpdates()
{
    CompareWithShare(GetResourceMasks(FResNames),
                     [this](const QString &AName, TActionUpdate AAction) {
                         FlagUpdate(AName, AAction);
                     });
    return FIsUpdate;
}

void TUpdateFromShare::ApplyUpdate(const QStringList &ANames)
{
    const QStringList masks = GetResourceMasks(ANames);
    const ProgressWindowScope window(FProgForm, true);
    UpdaterTransactionScope transaction;
    CompareWithShare(masks, [this](const QString &AName, TActionUpdate AAction) {
        ProcessChange(AName, AAction);
    });
    transaction.Commit();
}

void TUpdateFromShare::ProcessChange(const QString &AName, TActionUpdate AAction)
{
    const QString text = (AAction == actCopy ? SCopyingFile.Load() : SDeletingFile.Load()) + AName;
    if (FProgForm)
        FProgForm->SetStatus(text);
    Log(text);
    if (AAction == actCopy)
        CopyFromShare(AName);
    else
        MoveToDeleted(InstallationPath(FExePath, AName));
}

void TUpdateFromShare::CopyFromShare(const QString &AName)
{
    const QString source = InstallationPath(FUpdatePath, AName);
    const QString target = InstallationPath(FExePath, AName);
    ForceDirectories(ExtractFileDir(target));
    const QString staged = target + TUpdaterTransaction::NewSuffix;
    MoveToDeleted(target);
    // A staged file left by an earlier failed run is moved into place as it is.
    if (!TFileInfo::CompareFilesEquals(source, staged, false)
        && !CopyFileKeepTime(source, staged, false))
        Fail(Format(SCannotUpdateFile, {AName}));
    TUpdaterTransaction::GlobalAddChange(staged, actCopy);
}

QString TUpdateFromShare::GetEngineParams()
{
    return QStringLiteral("/UPDATESHAREPATH:") + FUpdatePath;
}

// ---------------------------------------------------------------------------------------------
// TUpdateFromServer

namespace {

TResourceString SUpdateFromServer("Update from server...");
TResourceString SSwitchingBack("Switching back to main server..");
TResourceString SSynchronize("Synchronize...");
TResourceString SChangedFiles("Changed files: ");
TResourceString SNoFileData("Сервер не передал содержимое файла: %s");
TResourceString SNameTooLong("Слишком длинное имя файла: %s");
TResourceString SReservedName("Имя файла занято под обновление: %s");
TResourceString SPieceTooLarge("Сервер передал часть файла больше запрошенной: %s");

// What the file system holds, in bytes: one level of a name, and a whole path. A staged or
// backup name adds its suffix to the last level.
constexpr qsizetype MaxLevelBytes = 255;
constexpr qsizetype MaxPathBytes = 4095;

QString Attribute(const IXMLDOMElement &AElement, const QString &AName)
{
    const Variant value = AElement.getAttribute(AName);
    return VarIsNull(value) ? QString() : value.AsString();
}

// The low 32 bits of the reply's CRC; absent or unreadable counts as 0 (unknown).
uint32_t ReplyCRC(const IXMLDOMElement &AFile)
{
    int64_t value = 0;
    if (!TryStrToInt64(Attribute(AFile, QStringLiteral("CRC")), value))
        return 0;
    return static_cast<uint32_t>(value);
}

// The reply's FILE elements at any depth, in document order.
std::vector<IXMLDOMElement> ReplyFiles(const IXMLDOMElement &AReply)
{
    std::vector<IXMLDOMElement> files;
    for (const IXMLDOMNode &node : AReply.getElementsByTagName(QStringLiteral("FILE")))
        files.push_back(IXMLDOMElement::Cast(node));
    return files;
}

} // namespace

TUpdateFromServer::TUpdateFromServer() = default;

TUpdateFromServer::~TUpdateFromServer() = default;

void TUpdateFromServer::BeginUpdate()
{
    Log(SUpdateFromServer);
    if (GetUpdateServerConnection(FUpdateServer))
        FServerScope = std::make_unique<NServerScope>(*FUpdateServer);
}

void TUpdateFromServer::EndUpdate()
{
    if (!FUpdateServer)
        return;
    Log(SSwitchingBack);
    FServerScope.reset();
    FUpdateServer.reset();
}

IXMLDOMElement TUpdateFromServer::Execute(const IXMLDOMElement &ARequest)
{
    return ShowWarningsAndHints(ExecXMLText(ARequest.xml())).documentElement();
}

IXMLDOMElement TUpdateFromServer::CompareWithServer(const QStringList &ANames)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("CLIENTUPDATE"));
    doc.setDocumentElement(root);
    root.setAttribute(QStringLiteral("action"), QStringLiteral("compare_files"));

    const IXMLDOMElement files = doc.createElement(QStringLiteral("FILE"));
    root.appendChild(files);
    AddLocalFiles(GetResourceMasks(ANames), files);

    const IXMLDOMElement resources = doc.createElement(QStringLiteral("RESOURCE"));
    root.appendChild(resources);
    for (const QString &name : ANames) {
        const IXMLDOMElement resource = doc.createElement(QStringLiteral("RESOURCE"));
        resource.setAttribute(QStringLiteral("NAME"), name);
        resources.appendChild(resource);
    }
    return Execute(root);
}

void TUpdateFromServer::AddLocalFiles(const QStringList &AMasks, const IXMLDOMElement &AContainer)
{
    if (!DirectoryExists(FExePath)) {
        ENError error(Format(SShareUnreachable, {FExePath}), -1);
        Log(QString::fromLatin1(error.ClassName()) + QStringLiteral(": ") + error.Message());
        throw error;
    }
    TFilesList list;
    if (!list.BuildFileList(AMasks, FExePath))
        return;
    const IXMLDOMDocument doc = AContainer.ownerDocument();
    for (int i = 0; i < list.Count(); ++i) {
        TFileInfo *info = list.GetData(i);
        const IXMLDOMElement file = doc.createElement(QStringLiteral("FILE"));
        file.setAttribute(QStringLiteral("NAME"), list.Strings(i));
        file.setAttribute(QStringLiteral("SIZE"), QString::number(info->Size()));
        file.setAttribute(QStringLiteral("TIME"), DateTimeToXMLText(info->FileTime()));
        file.setAttribute(QStringLiteral("CRC"), QString::number(info->GetCRC32()));
        AContainer.appendChild(file);
    }
}

bool TUpdateFromServer::HasUpdates()
{
    return !ReplyFiles(CompareWithServer(FResNames)).empty();
}

QString TUpdateFromServer::ConfinedName(const QString &AName)
{
    const QString relative = AName.startsWith(u'\\') ? AName.sliced(1) : AName;
    CheckRelativeName(relative);
    // Refused here, while nothing is changed yet, rather than by the file system half-way.
    const qsizetype suffix = TUpdaterTransaction::NewSuffix.size();
    bool fits = relative.toUtf8().size() + suffix <= MaxPathBytes;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    for (const QString &level : relative.split(separators))
        fits = fits && level.toUtf8().size() + suffix <= MaxLevelBytes;
    if (!fits)
        Fail(Format(SNameTooLong, {AName}));
    // The staged and backup names belong to the update transaction: a reply that names one could
    // move a backup away under the transaction's feet and break the rollback.
    for (const QString &suffix : {TUpdaterTransaction::NewSuffix, TUpdaterTransaction::DelSuffix})
        if (relative.endsWith(suffix, Qt::CaseInsensitive))
            Fail(Format(SReservedName, {AName}));
    return relative;
}

QString TUpdateFromServer::LocalFileName(const QString &AName)
{
    // The reply names the library "\tolvex.so" (leading separator included, any case).
    if (AName.toUpper() == u'\\' + TUpdateFromShare::ServerLibraryName().toUpper())
        return u'_' + TUpdateFromShare::ServerLibraryName().toUpper();
    return ConfinedName(AName);
}

void TUpdateFromServer::ApplyUpdate(const QStringList &ANames)
{
    Log(SSynchronize);
    const std::vector<IXMLDOMElement> files = ReplyFiles(CompareWithServer(ANames));
    Log(SChangedFiles + QString::number(files.size()));
    // A reply that names anything outside the installation is refused as a whole.
    for (const IXMLDOMElement &file : files) {
        const QString action = Attribute(file, QStringLiteral("action"));
        if (action == u"copy" || action == u"delete")
            ConfinedName(Attribute(file, QStringLiteral("NAME")));
    }

    const ProgressWindowScope window(FProgForm, !files.empty(), static_cast<int>(files.size()));
    UpdaterTransactionScope transaction;
    QString status;
    for (const IXMLDOMElement &file : files) {
        const QString action = Attribute(file, QStringLiteral("action"));
        const QString name = Attribute(file, QStringLiteral("NAME"));
        if (action == u"delete") {
            MoveToDeleted(InstallationPath(FExePath, ConfinedName(name)));
            status = SDeletingFile + name;
        } else if (action == u"copy") {
            DownloadFile(name, ReplyCRC(file));
            status = SCopyingFile + name;
        }
        if (FProgForm)
            FProgForm->SetStatus(status);
    }
    transaction.Commit();
}

void TUpdateFromServer::DownloadFile(const QString &AName, uint32_t ACRC)
{
    Log(SCopyingFile + InstallationPath(FExePath, ConfinedName(AName)));
    const QString target = InstallationPath(FExePath, LocalFileName(AName));
    ForceDirectories(ExtractFileDir(target));
    MoveToDeleted(target);
    const QString staged = target + TUpdaterTransaction::NewSuffix;
    // A staged file of an earlier, rolled-back run is kept when it is what the server has now.
    if (ACRC != 0 && FileExists(staged) && CRC32_File(staged) == ACRC) {
        TUpdaterTransaction::GlobalAddChange(staged, actCopy);
        return;
    }

    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(staged, file.errorString()));
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement request = doc.createElement(QStringLiteral("CLIENTUPDATE"));
    doc.setDocumentElement(request);
    request.setAttribute(QStringLiteral("action"), QStringLiteral("get_file"));
    // The DOM escapes the name as an attribute value.
    request.setAttribute(QStringLiteral("file_name"), AName);
    request.setAttribute(QStringLiteral("max_size"), QString::number(MaxPieceSize));
    int64_t offset = 0;
    bool finished = false;
    QString time;
    // Every reply passes through the same buffer: fresh memory for each would be faulted in anew.
    QByteArray &reply = FReplyBuffer;
    while (!finished) {
        request.setAttribute(QStringLiteral("offset"), QString::number(offset));
        ExecXMLUtf8(request.xml(), reply);
        // The reply is parsed from the server's bytes as they are, without a copy as text.
        const IXMLDOMElement root = ShowWarningsAndHintsUtf8(reply).documentElement();
        const IXMLDOMNode piece = root.getElementsByTagName(QStringLiteral("FILE")).item(0);
        // Only this piece is held in memory; it goes to disk at once. The Base64 text is decoded
        // from the document's own bytes, without a copy as a string.
        const QByteArray bytes = piece ? Base64DecodeUtf8(piece.textUtf8()) : QByteArray();
        if (bytes.size() > MaxPieceSize)
            Fail(Format(SPieceTooLarge, {AName}));
        if (!bytes.isEmpty()) {
            Assert(bytes.size() == StrToInt64(Attribute(root, QStringLiteral("part_size"))));
            if (file.write(bytes) != bytes.size())
                throw EStreamError(QStringLiteral("Stream write error"));
        }
        finished = StrToBool(Attribute(root, QStringLiteral("finished")));
        // A server that keeps answering empty pieces would hold the run forever.
        if (bytes.isEmpty() && !finished)
            throw ENError(Format(SNoFileData, {AName}), -1);
        offset += bytes.size();
        time = Attribute(root, QStringLiteral("time"));
        QCoreApplication::processEvents();
    }
    // A full disk may show only when the buffered tail is written, and the resize would pad the
    // file to its length: only a staged file that is whole on disk may be committed.
    if (!file.flush())
        throw EStreamError(QStringLiteral("Stream write error: %1").arg(file.errorString()));
    file.resize(offset);
    file.close();
    // The packed file date keeps even seconds only, as the server's own file system does.
    const int32_t fileDate = DateTimeToFileDate(XMLTextToDateTime(time));
    if (fileDate != 0)
        FileSetLastWriteTime(staged, DateTimeToUnixMSec(FileDateToDateTime(fileDate)));
    // The protocol carries no permissions: the launcher and scripts must stay runnable.
    MarkExecutableByContent(staged);
    TUpdaterTransaction::GlobalAddChange(staged, actCopy);
}
