#include "updater/ClientUpdateUtils.h"

#include "basalt/controls/SkReg_Form.h"
#include "basalt/utils/KsFileUtils.h"
#include "basalt/utils/KsParamStr.h"
#include "basalt/utils/KsXMLUtils.h"
#include "basalt/utils/NXMLUtils.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/codec/Base64.h"
#include "platform/codec/Crc32.h"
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

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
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
        if (DeleteFile(backup))
            NoteEntryRemoved(backup);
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
    NoteEntryRemoved(ATarget);
    NoteEntryAdded(backup);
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
    ForceInstallationDirectories(ExtractFileDir(target));
    const QString staged = target + TUpdaterTransaction::NewSuffix;
    MoveToDeleted(target);
    // A staged file left by an earlier failed run is moved into place as it is.
    if (!TFileInfo::CompareFilesEquals(source, staged, false)
        && !CopyFileKeepTime(source, staged, false))
        Fail(Format(SCannotUpdateFile, {AName}));
    NoteEntryAdded(staged);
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
TResourceString SChecksumMismatch(
        "Файл получен с ошибкой: его контрольная сумма дважды не совпала с контрольной суммой "
        "на сервере: %s");
TResourceString SChecksumRetry("CRC-32 differs from the server's, fetching again: ");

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

// Consumes APrefix at the start of ARest.
bool Take(QByteArrayView &ARest, QByteArrayView APrefix)
{
    if (!ARest.startsWith(APrefix))
        return false;
    ARest = ARest.sliced(APrefix.size());
    return true;
}

// The longest start of ARest whose bytes all pass AAccept, consumed.
template<class TAccept>
QByteArrayView TakeWhile(QByteArrayView &ARest, TAccept AAccept)
{
    qsizetype n = 0;
    while (n < ARest.size() && AAccept(static_cast<unsigned char>(ARest[n])))
        ++n;
    const QByteArrayView taken = ARest.first(n);
    ARest = ARest.sliced(n);
    return taken;
}

bool IsNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Plain ASCII text that a document reader would give back unchanged.
bool IsPlainValueChar(unsigned char c)
{
    return c >= 0x20 && c < 0x7F && c != '"' && c != '<' && c != '&';
}

// Every piece of a download passes through buffers of 100-300 KB (the reply, its parsed text,
// the piece). The C library hands blocks of that size out as fresh mappings, or gives the top of
// its heap back to the system once they are freed, so every piece would fault its memory in
// anew: a third of the updater's time went there. Kept in the heap, the blocks of one piece
// serve the next.
void KeepDownloadMemoryInTheHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

// A download ended because another one had failed: that failure is the one reported.
class EDownloadStopped : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EDownloadStopped"; }
};

// Up to N downloads at once, each on a thread of its own with its own buffers. The main thread
// starts them and waits for them here, handling its messages meanwhile: the progress window, and
// the questions and log lines the downloads hand to it. The first failure stops the others at
// their next piece.
class TDownloadPool
{
public:
    explicit TDownloadPool(int AThreads)
    {
        for (int i = 0; i < AThreads; ++i)
            FThreads.emplace_back([this] { Work(); });
    }
    // Stops what still runs (the apply failed on the main thread) and waits for it.
    ~TDownloadPool()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
            FRunning -= static_cast<int>(FQueue.size());
            FQueue.clear();
        }
        WaitUntil([this] { return FRunning == 0; });
        {
            std::lock_guard lock(FLock);
            FClosing = true;
        }
        FWake.notify_all();
        for (std::thread &thread : FThreads)
            thread.join();
    }
    TDownloadPool(const TDownloadPool &) = delete;
    TDownloadPool &operator=(const TDownloadPool &) = delete;

    // Queues the download of change AIndex.
    void Start(size_t AIndex, const TStagedDownload &AFile)
    {
        {
            std::lock_guard lock(FLock);
            FQueue.push_back({AIndex, AFile});
            ++FRunning;
        }
        FWake.notify_one();
    }

    // The index of a download that has ended. After a failure, once every download has ended,
    // the first failure is raised instead.
    size_t WaitOne()
    {
        WaitUntil([this] { return FFailure ? FRunning == 0 : !FEnded.empty(); });
        std::lock_guard lock(FLock);
        if (FFailure)
            std::rethrow_exception(FFailure);
        const size_t index = FEnded.front();
        FEnded.pop_front();
        return index;
    }

private:
    struct TTask
    {
        size_t Index = 0;
        TStagedDownload File;
    };

    // A step a download hands to the main thread, and how it ended.
    struct TStep
    {
        const std::function<void()> *Run = nullptr;
        std::exception_ptr Failure; // raised again on the download's thread
        bool Done = false;
    };

    // Handles the main thread's messages and the downloads' steps until the condition (checked
    // under the lock) holds.
    template<class TCondition>
    void WaitUntil(TCondition ACondition)
    {
        for (;;) {
            RunSteps();
            {
                std::lock_guard lock(FLock);
                if (ACondition())
                    return;
            }
            // A download that ends or hands over a step posts an event: the wait ends with it.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Runs a step on the main thread and waits for it; what it raises is raised here. The step
    // and its outcome pass through FStepLock, which orders what either thread wrote before.
    void OnMainThread(const std::function<void()> &AStep)
    {
        if (!QCoreApplication::instance()) {
            AStep();
            return;
        }
        TStep step;
        step.Run = &AStep;
        std::unique_lock lock(FStepLock);
        FSteps.push_back(&step);
        QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        FStepDone.wait(lock, [&step] { return step.Done; });
        if (step.Failure)
            std::rethrow_exception(step.Failure);
    }

    // The steps the downloads handed over, in turn (main thread).
    void RunSteps()
    {
        for (;;) {
            TStep *step = nullptr;
            {
                std::lock_guard lock(FStepLock);
                if (FSteps.empty())
                    return;
                step = FSteps.front();
                FSteps.pop_front();
            }
            try {
                (*step->Run)();
            } catch (...) {
                step->Failure = std::current_exception();
            }
            {
                std::lock_guard lock(FStepLock);
                step->Done = true;
            }
            FStepDone.notify_all();
        }
    }

    void Work()
    {
        TDownloadContext context;
        context.Stop = &FStop;
        context.Route = [this](const std::function<void()> &AStep) {
            // One download at a time asks the main thread, and none once one has failed: the
            // user answers one question, and the first failure is the one reported.
            std::lock_guard route(FRouteLock);
            if (FStop)
                throw EDownloadStopped(QStringLiteral("Download stopped"));
            auto stop = qScopeGuard([this] { FStop = true; });
            OnMainThread(AStep);
            stop.dismiss();
        };
        for (;;) {
            TTask task;
            {
                std::unique_lock lock(FLock);
                FWake.wait(lock, [this] { return FClosing || !FQueue.empty(); });
                if (FQueue.empty())
                    return;
                task = std::move(FQueue.front());
                FQueue.pop_front();
            }
            std::exception_ptr failure;
            bool stopped = false;
            try {
                TUpdateFromServer::FetchFile(task.File, context);
            } catch (const EDownloadStopped &) {
                stopped = true; // not whole, and not the failure to report
            } catch (...) {
                failure = std::current_exception(); // raised by the main thread's wait
            }
            {
                std::lock_guard lock(FLock);
                --FRunning;
                if (failure && !FFailure) {
                    FFailure = failure;
                    FStop = true;
                }
                if (!failure && !stopped)
                    FEnded.push_back(task.Index);
            }
            QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }

    std::mutex FLock;
    std::mutex FRouteLock;
    std::mutex FStepLock;
    std::condition_variable FStepDone;
    std::deque<TStep *> FSteps;
    std::condition_variable FWake;
    std::deque<TTask> FQueue;
    std::deque<size_t> FEnded;
    int FRunning = 0; // queued or fetching
    bool FClosing = false;
    std::atomic<bool> FStop = false;
    std::exception_ptr FFailure;
    std::vector<std::thread> FThreads;
};

} // namespace

namespace {

// The root's start tag of a file reply of the usual shape and the start of its FILE element: the
// attributes into APiece, ARest moved past them. AWithText: "<FILE>", whose text follows; else
// "<FILE/>".
bool ScanPieceHead(QByteArrayView &ARest, TPieceReply &APiece, bool &AWithText)
{
    APiece = TPieceReply();
    QByteArrayView &rest = ARest;
    if (!Take(rest, "<CLIENTUPDATE"))
        return false;
    std::vector<QByteArrayView> names;
    while (!Take(rest, ">")) {
        if (TakeWhile(rest, [](unsigned char c) { return c == ' '; }).isEmpty())
            return false;
        if (Take(rest, ">"))
            break;
        if (rest.isEmpty() || !IsNameStart(static_cast<unsigned char>(rest[0])))
            return false;
        const QByteArrayView name = TakeWhile(rest, IsNameChar);
        // A repeated attribute makes the document invalid: the reader reports that.
        if (std::find(names.begin(), names.end(), name) != names.end())
            return false;
        names.push_back(name);
        if (!Take(rest, "=\""))
            return false;
        const QByteArrayView value = TakeWhile(rest, IsPlainValueChar);
        if (!Take(rest, "\""))
            return false;
        if (name == "part_size")
            APiece.PartSize = QString::fromLatin1(value);
        else if (name == "finished")
            APiece.Finished = QString::fromLatin1(value);
        else if (name == "time")
            APiece.Time = QString::fromLatin1(value);
    }
    AWithText = !Take(rest, "<FILE/>");
    return !AWithText || Take(rest, "<FILE>");
}

// A piece whose next one may be asked for before it is read, told by the head of its reply: of
// the usual shape, with content, and of a size from 1 to the largest asked for (ASize).
bool ReadPieceHead(QByteArrayView AHead, TPieceReply &APiece, int64_t &ASize)
{
    bool withText = false;
    if (!ScanPieceHead(AHead, APiece, withText) || !withText || APiece.PartSize.size() > 6)
        return false;
    ASize = 0;
    for (const QChar c : std::as_const(APiece.PartSize)) {
        if (c < u'0' || c > u'9')
            return false;
        ASize = ASize * 10 + (c.unicode() - u'0');
    }
    return ASize > 0 && ASize <= TUpdateFromServer::MaxPieceSize;
}

} // namespace

bool ScanPieceReply(QByteArrayView AReply, TPieceReply &APiece, QByteArray &ABytes)
{
    QByteArrayView rest = AReply;
    bool withText = false;
    if (!ScanPieceHead(rest, APiece, withText))
        return false;
    if (withText) {
        // The text up to the next markup, checked by the decoder below.
        const auto *end = static_cast<const char *>(
                std::memchr(rest.data(), '<', size_t(rest.size())));
        if (!end)
            return false;
        APiece.Text = rest.first(end - rest.data());
        rest = rest.sliced(APiece.Text.size());
        if (!Take(rest, "</FILE>"))
            return false;
    }
    if (!Take(rest, "</CLIENTUPDATE>"))
        return false;
    TakeWhile(rest,
              [](unsigned char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; });
    // Canonical Base64 holds no character that a document reader would read otherwise.
    return rest.isEmpty() && Base64DecodeCanonical(APiece.Text, ABytes);
}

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
    KeepDownloadMemoryInTheHeap();
    const int downloads = TUpdaterParams::Instance() ? TUpdaterParams::Instance()->Downloads() : 1;
    if (downloads > 1) {
        ApplyOverlapped(files, downloads);
    } else {
        // However the run ends, nothing asked for ahead outlives it.
        const auto dropAhead = qScopeGuard([this] {
            FDownload.Next = TPieceAhead();
            FDownload.Sent = TPieceAhead();
        });
        QString status;
        for (size_t i = 0; i < files.size(); ++i) {
            const QString action = Attribute(files[i], QStringLiteral("action"));
            const QString name = Attribute(files[i], QStringLiteral("NAME"));
            if (action == u"delete") {
                MoveToDeleted(InstallationPath(FExePath, ConfinedName(name)));
                status = SDeletingFile + name;
            } else if (action == u"copy") {
                FDownload.Next = NextPiece(files, i + 1);
                DownloadFile(name, ReplyCRC(files[i]));
                status = SCopyingFile + name;
            }
            if (FProgForm)
                FProgForm->SetStatus(status);
        }
    }
    transaction.Commit();
}

void TUpdateFromServer::ApplyOverlapped(const std::vector<IXMLDOMElement> &AFiles, int ADownloads)
{
    // Each change in the order of the reply: its file once fetched, and the status it shows.
    struct TChange
    {
        TStagedDownload File;
        bool Copy = false;
        bool Done = false;
        QString Status;
    };
    std::vector<TChange> changes(AFiles.size());
    TDownloadPool pool(ADownloads);
    size_t next = 0;     // the next change to start
    size_t recorded = 0; // the changes before it are recorded and shown
    int running = 0;
    QString status;
    while (recorded < changes.size()) {
        for (; next < changes.size() && running < ADownloads; ++next) {
            TChange &change = changes[next];
            const QString action = Attribute(AFiles[next], QStringLiteral("action"));
            const QString name = Attribute(AFiles[next], QStringLiteral("NAME"));
            change.Done = true;
            if (action == u"delete") {
                MoveToDeleted(InstallationPath(FExePath, ConfinedName(name)));
                change.Status = SDeletingFile + name;
            } else if (action == u"copy") {
                change.File = PrepareDownload(name, ReplyCRC(AFiles[next]));
                change.Copy = true;
                change.Status = SCopyingFile + name;
                if (!change.File.Whole) {
                    change.Done = false;
                    pool.Start(next, change.File);
                    ++running;
                }
            }
        }
        // The transaction records the staged files, and the window shows them, in the order of
        // the reply, whatever order the downloads end in.
        for (; recorded < changes.size() && changes[recorded].Done; ++recorded) {
            const TChange &change = changes[recorded];
            if (change.Copy)
                TUpdaterTransaction::GlobalAddChange(change.File.Staged, actCopy);
            if (!change.Status.isEmpty())
                status = change.Status;
            if (FProgForm)
                FProgForm->SetStatus(status);
        }
        if (recorded < changes.size() && running > 0) {
            changes[pool.WaitOne()].Done = true;
            --running;
        }
    }
}

namespace {

// A staged file of an earlier run is kept when it is what the server has now, and otherwise
// continued from its length: it may be the first part of it, cut by an interrupted run. The
// checksum tells afterwards; a file that was something else is fetched again whole.
void ReadStagedFile(TStagedDownload &AFile)
{
    if (AFile.CRC != 0 && FileExists(AFile.Staged)) {
        AFile.ResumeCRC = CRC32_File(AFile.Staged);
        AFile.Whole = AFile.ResumeCRC == AFile.CRC;
        AFile.ResumeAt = FileSize(AFile.Staged);
    }
}

} // namespace

TStagedDownload TUpdateFromServer::PrepareDownload(const QString &AName, uint32_t ACRC)
{
    // A name that is not on disk yet is looked for in its folder in every case: resolved once
    // where the log line and the target are the same file.
    const QString confined = ConfinedName(AName);
    const QString local = LocalFileName(AName);
    const QString target = InstallationPath(FExePath, local);
    Log(SCopyingFile + (local == confined ? target : InstallationPath(FExePath, confined)));
    ForceInstallationDirectories(ExtractFileDir(target));
    MoveToDeleted(target);
    TStagedDownload file;
    file.Name = AName;
    file.Staged = target + TUpdaterTransaction::NewSuffix;
    // Entered now, while on the main thread: the download creates it, maybe on another one.
    NoteEntryAdded(file.Staged);
    file.CRC = ACRC;
    ReadStagedFile(file);
    return file;
}

TPieceAhead TUpdateFromServer::NextPiece(const std::vector<IXMLDOMElement> &AFiles, size_t AFrom)
{
    for (size_t i = AFrom; i < AFiles.size(); ++i) {
        if (Attribute(AFiles[i], QStringLiteral("action")) != u"copy")
            continue;
        TStagedDownload file;
        file.Name = Attribute(AFiles[i], QStringLiteral("NAME"));
        file.Staged = InstallationPath(FExePath, LocalFileName(file.Name))
                      + TUpdaterTransaction::NewSuffix;
        file.CRC = ReplyCRC(AFiles[i]);
        ReadStagedFile(file);
        if (file.Whole)
            return {};
        TPieceAhead next;
        next.Name = file.Name;
        next.Offset = file.ResumeAt;
        return next;
    }
    return {};
}

void TUpdateFromServer::DownloadFile(const QString &AName, uint32_t ACRC)
{
    const TStagedDownload file = PrepareDownload(AName, ACRC);
    if (!file.Whole)
        FetchFile(file, FDownload);
    TUpdaterTransaction::GlobalAddChange(file.Staged, actCopy);
}

namespace {

// The request for the pieces of a file; its "offset" is set for each.
IXMLDOMElement PieceRequest(const QString &AName)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement request = doc.createElement(QStringLiteral("CLIENTUPDATE"));
    doc.setDocumentElement(request);
    request.setAttribute(QStringLiteral("action"), QStringLiteral("get_file"));
    // The DOM escapes the name as an attribute value.
    request.setAttribute(QStringLiteral("file_name"), AName);
    request.setAttribute(QStringLiteral("max_size"),
                         QString::number(TUpdateFromServer::MaxPieceSize));
    return request;
}

// Asks for the next file's first piece, once, while the last piece of this one is written.
void SendAhead(TDownloadContext &AContext)
{
    TPieceAhead next = std::exchange(AContext.Next, TPieceAhead());
    if (next.Name.isEmpty())
        return;
    const IXMLDOMElement request = PieceRequest(next.Name);
    request.setAttribute(QStringLiteral("offset"), QString::number(next.Offset));
    next.Call.emplace(request.xml());
    AContext.Sent = std::move(next);
}

// The call for the piece of AName at AOffset when it was asked for ahead; whatever else was
// asked for ahead is dropped.
std::optional<TXMLUtf8Call> TakeAhead(TDownloadContext &AContext,
                                      const QString &AName,
                                      int64_t AOffset)
{
    TPieceAhead sent = std::exchange(AContext.Sent, TPieceAhead());
    if (sent.Name.isEmpty() || sent.Name != AName || sent.Offset != AOffset)
        return std::nullopt;
    return std::move(sent.Call);
}

// The piece and attributes of the file reply in AContext.Reply; its decoded bytes go to
// AContext.Piece. Notes to the user in the reply are shown through AOnMain.
TPieceReply ReadPieceReply(TDownloadContext &AContext, const TNServerStepRunner &AOnMain)
{
    TPieceReply reply;
    AContext.Reply.UnpackInto(AContext.Text);
    // The reply of the usual shape is read from the server's bytes as they are, its Base64 text
    // decoded straight into the piece buffer.
    if (ScanPieceReply(AContext.Text, reply, AContext.Piece))
        return reply;
    reply = TPieceReply();
    // Any other is read as a document, still from the bytes and without a copy as text.
    QString warnings;
    QString hints;
    const IXMLDOMElement root = ExtractWarningsAndHintsUtf8(AContext.Text, warnings, hints)
                                        .documentElement();
    if (!warnings.isEmpty() || !hints.isEmpty())
        AOnMain([&] { ShowWarningsAndHints(warnings, hints); });
    const IXMLDOMNode piece = root.getElementsByTagName(QStringLiteral("FILE")).item(0);
    AContext.Piece = piece ? Base64DecodeUtf8(piece.textUtf8()) : QByteArray();
    reply.PartSize = Attribute(root, QStringLiteral("part_size"));
    reply.Finished = Attribute(root, QStringLiteral("finished"));
    reply.Time = Attribute(root, QStringLiteral("time"));
    return reply;
}

} // namespace

void TUpdateFromServer::FetchFile(const TStagedDownload &AFile, TDownloadContext &AContext)
{
    const TNServerStepRunner onMain = [&AContext](const std::function<void()> &AStep) {
        if (AContext.Route)
            AContext.Route(AStep);
        else
            AStep();
    };
    const IXMLDOMElement request = PieceRequest(AFile.Name);
    const auto checkStop = [&AContext] {
        if (AContext.Stop && AContext.Stop->load())
            throw EDownloadStopped(QStringLiteral("Download stopped"));
    };
    // The call for a piece: the one made ahead when it asked for this piece, else a new one.
    const auto callFor = [&](int64_t AOffset) {
        if (std::optional<TXMLUtf8Call> sent = TakeAhead(AContext, AFile.Name, AOffset))
            return std::move(*sent);
        request.setAttribute(QStringLiteral("offset"), QString::number(AOffset));
        return TXMLUtf8Call(request.xml());
    };
    bool continuable = AFile.ResumeAt > 0;
    for (int attempt = 1;; ++attempt) {
        checkStop();
        const bool resume = continuable;
        continuable = false;
        int64_t offset = resume ? AFile.ResumeAt : 0;
        uint32_t crc = resume ? AFile.ResumeCRC : 0;
        QFile file(AFile.Staged);
        if (!file.open(QIODevice::WriteOnly | (resume ? QIODevice::Append : QIODevice::Truncate)))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                        .arg(AFile.Staged, file.errorString()));
        bool finished = false;
        bool pastTheEnd = false;
        QString time;
        std::optional<TXMLUtf8Call> next;
        while (!finished) {
            checkStop();
            TXMLUtf8Call call = next ? std::move(*std::exchange(next, std::nullopt))
                                     : callFor(offset);
            call.Finish(AContext.Reply, AContext.Route);
            // A piece of the usual shape tells by its first bytes where the next one starts:
            // that one is asked for now, and the server prepares it while this one is written.
            TPieceReply head;
            int64_t size = 0;
            bool last = false;
            if (ReadPieceHead(AContext.Reply.Head(), head, size)
                && TryStrToBool(head.Finished, last)) {
                if (last)
                    SendAhead(AContext);
                else
                    next.emplace(callFor(offset + size));
            }
            // Only this piece is held in memory; it goes to disk at once.
            const TPieceReply reply = ReadPieceReply(AContext, onMain);
            const QByteArray &bytes = AContext.Piece;
            if (bytes.size() > MaxPieceSize)
                onMain([&] { Fail(Format(SPieceTooLarge, {AFile.Name})); });
            if (!bytes.isEmpty()) {
                Assert(bytes.size() == StrToInt64(reply.PartSize));
                if (file.write(bytes) != bytes.size())
                    throw EStreamError(QStringLiteral("Stream write error"));
                crc = Crc32Update(crc, bytes.constData(), size_t(bytes.size()));
            }
            finished = StrToBool(reply.Finished);
            // Nothing at the staged length: the staged file is as long as the server's or longer,
            // so it is no first part of it. It is fetched from the start, and that is no mismatch
            // of the checksum yet.
            pastTheEnd = resume && bytes.isEmpty() && finished && offset == AFile.ResumeAt;
            // A server that keeps answering empty pieces would hold the run forever.
            if (bytes.isEmpty() && !finished)
                throw ENError(Format(SNoFileData, {AFile.Name}), -1);
            offset += bytes.size();
            time = reply.Time;
            if (!AContext.Route)
                QCoreApplication::processEvents();
        }
        if (pastTheEnd) {
            --attempt;
            continue;
        }
        // A full disk may show only when the buffered tail is written, and the resize would pad
        // the file to its length: only a staged file that is whole on disk may be committed.
        if (!file.flush())
            throw EStreamError(QStringLiteral("Stream write error: %1").arg(file.errorString()));
        file.resize(offset);
        file.close();
        // The packed file date keeps even seconds only, as the server's own file system does.
        const int32_t fileDate = DateTimeToFileDate(XMLTextToDateTime(time));
        if (fileDate != 0)
            FileSetLastWriteTime(AFile.Staged, DateTimeToUnixMSec(FileDateToDateTime(fileDate)));
        // The protocol carries no permissions: the launcher and scripts must stay runnable.
        MarkExecutableByContent(AFile.Staged);
        if (AFile.CRC == 0 || crc == AFile.CRC)
            return;
        // A damaged transfer or a staged file that was no first part: once more, from the start.
        onMain([&] {
            if (attempt > 1)
                Fail(Format(SChecksumMismatch, {AFile.Name}));
            Log(SChecksumRetry + AFile.Name);
        });
    }
}
