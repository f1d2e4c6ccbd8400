#include "updater/ClientUpdateClasses.h"

#include "basalt/utils/KsFileUtils.h"
#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Variant.h"
#include "platform/os/EntryLookup.h"
#include "platform/os/OSError.h"
#include "updater/UpdaterServices.h"
#include "updater/server/NError.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <optional>

namespace {

const TResourceString SCopyFileError("Не удалось скопировать файл: ");
const TResourceString SInvalidFileName("Недопустимое имя файла: %s");
const TResourceString SCannotConvertDateTime("Can not convert string to TDateTime: %s");
const TResourceString SCannotDeleteBackup("Could not delete the backup %s: %s");
const TResourceString SCannotSyncFolder("Could not write the folder %s to disk: %s");

const QChar Backslash = QLatin1Char('\\');

std::unique_ptr<TUpdaterTransaction> GTransaction;

bool HasDrive(const QString &AName)
{
    return AName.size() >= 2 && AName[1] == QLatin1Char(':') && AName[0].isLetter();
}

void LogLine(const QString &ALine)
{
    // The transaction's lines go to the engines' log.
    if (const auto &log = UpdaterServices::Current().Log)
        log(ALine);
}

[[noreturn]] void RaiseLogged(const ENError &AError)
{
    LogLine(QString::fromLatin1(AError.ClassName()) + QStringLiteral(": ") + AError.Message());
    throw AError;
}

bool IsTransactionFile(const QString &AName)
{
    return AName.endsWith(TUpdaterTransaction::NewSuffix, Qt::CaseInsensitive)
           || AName.endsWith(TUpdaterTransaction::DelSuffix, Qt::CaseInsensitive);
}

QString TwoDigits(int AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

} // namespace

// --- TFileInfo ---

bool TFileInfo::CompareUseCRC = false;

TFileInfo::TFileInfo(const QString &AFileName,
                     const QString &AFilePath,
                     int64_t ASize,
                     TDateTime AFileTime)
    : FPath(AFilePath)
    , FFileName(AFileName)
    , FDT(AFileTime)
    , FSize(ASize)
{}

TFileInfo::TFileInfo(const QString &APath, const TSearchRec &ASearchRec)
    : TFileInfo(ASearchRec.Name, APath, ASearchRec.Size, UnixMSecToDateTime(ASearchRec.TimeMSec))
{}

TFileInfo::TFileInfo(const QString &AFullFileName)
{
    const QString dir = ExtractFileDir(AFullFileName);
    const QString name = ExtractFileName(AFullFileName);
    if (name.isEmpty())
        return;
    // The listing matches ignoring case; the entry spelled exactly as asked wins over the others.
    std::optional<TSearchRec> found;
    for (const TSearchRec &rec : FindFiles(dir, name, faAnyFile & ~faDirectory)) {
        if (rec.Name == name) {
            found = rec;
            break;
        }
        if (!found)
            found = rec;
    }
    if (found && found->Size != 0)
        *this = TFileInfo(dir, *found);
}

uint32_t TFileInfo::GetCRC32()
{
    if (FCRC32 == 0)
        CalcCRC32();
    return FCRC32;
}

void TFileInfo::CalcCRC32()
{
    FCRC32 = 0;
    const QString fullPath = FullPath();
    if (FileExists(fullPath))
        FCRC32 = CRC32_File(fullPath);
}

bool TFileInfo::Equals(TFileInfo *AOther)
{
    if (AOther == this)
        return true;
    if (!AOther || FSize != AOther->FSize || FDT != AOther->FDT)
        return false;
    return !CompareUseCRC || GetCRC32() == AOther->GetCRC32();
}

bool TFileInfo::CompareFilesEquals(const QString &AFileName1,
                                   const QString &AFileName2,
                                   bool AUseCRC)
{
    if (AFileName1.isEmpty() || AFileName2.isEmpty() || !FileExists(AFileName1)
        || !FileExists(AFileName2))
        return false;
    TFileInfo first(AFileName1);
    TFileInfo second(AFileName2);
    CompareUseCRC = AUseCRC;
    return first.Equals(&second);
}

// --- TFilesList ---

TFilesList::TFilesList() = default;

void TFilesList::SetData(int AIndex, std::unique_ptr<TFileInfo> AValue)
{
    SetObjects(AIndex, std::shared_ptr<TFileInfo>(std::move(AValue)));
}

int TFilesList::AddData(const QString &AText, std::unique_ptr<TFileInfo> AValue)
{
    return AddObject(AText, std::shared_ptr<TFileInfo>(std::move(AValue)));
}

bool TFilesList::BuildFileList(const QStringList &AMasks, const QString &ARootDir)
{
    Clear();
    // Every mask is checked before the first folder is listed.
    QList<QStringList> maskParts;
    for (const QString &mask : AMasks) {
        if (mask.isEmpty())
            continue;
        const QString normalized = NormalizeFileName(mask);
        CheckRelativeName(normalized);
        maskParts.append(normalized.split(Backslash));
    }
    if (!DirectoryExists(ARootDir))
        return false;
    for (const QStringList &parts : std::as_const(maskParts))
        Build(ARootDir, QString(), 0, parts);
    if (Count() == 0)
        return false;
    Sort();
    return true;
}

bool TFilesList::BuildFileList(const QStringList &AMasks,
                               const QString &ARootDir,
                               std::unique_ptr<TFilesList> &AList)
{
    AList = std::make_unique<TFilesList>();
    if (!AList->BuildFileList(AMasks, ARootDir)) {
        AList.reset();
        return false;
    }
    return true;
}

void TFilesList::Build(const QString &ARoot,
                       const QString &ADir,
                       int AOffset,
                       const QStringList &AMaskParts)
{
    const QString folder = ToNativePath(ADir.isEmpty() ? ARoot : PathCombine(ARoot, ADir));
    const QList<TSearchRec> entries = FindFiles(folder, AMaskParts[AOffset], faAnyFile);
    auto relative = [&ADir](const QString &name) {
        return ADir.isEmpty() ? name : ADir + Backslash + name;
    };
    if (AOffset + 1 < AMaskParts.size()) {
        for (const TSearchRec &rec : entries) {
            if (rec.Attr & faDirectory)
                Build(ARoot, relative(rec.Name), AOffset + 1, AMaskParts);
        }
    }
    for (const TSearchRec &rec : entries) {
        // Staged files and backups of an earlier run match masks such as "*.*" but are not files
        // of the installation: listed, the server would have the staged file removed before its
        // commit, and every later run would fail the same way.
        if (!(rec.Attr & faDirectory) && !IsTransactionFile(rec.Name))
            AddData(relative(rec.Name), std::make_unique<TFileInfo>(folder, rec));
    }
}

// --- Names under the installation folder ---

void CheckRelativeName(const QString &AName)
{
    bool valid = !AName.isEmpty() && !IsPathDelimiter(AName[0]) && !HasDrive(AName);
    if (valid) {
        // Compiled once: every file of an update is checked.
        static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
        for (const QString &level : AName.split(separators)) {
            if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String("..")) {
                valid = false;
                break;
            }
        }
    }
    if (!valid)
        throw ENError(Format(SInvalidFileName.Load(), {AName}), -1);
}

QString InstallationPath(const QString &ARootDir, const QString &ARelativeName)
{
    CheckRelativeName(ARelativeName);
    if (GTransaction)
        return GTransaction->Listings().Resolve(ARootDir, ARelativeName);
    return ResolvePath(ARootDir, ARelativeName);
}

void NoteEntryAdded(const QString &APath)
{
    if (GTransaction)
        GTransaction->Listings().Added(APath);
}

void NoteEntryRemoved(const QString &APath)
{
    if (GTransaction)
        GTransaction->Listings().Removed(APath);
}

bool ForceInstallationDirectories(const QString &ADir)
{
    // The levels that are missing, deepest first, are the ones the call creates.
    QStringList created;
    for (QString dir = ExcludeTrailingPathDelimiter(ADir); !dir.isEmpty() && !EntryExists(dir);) {
        created.prepend(dir);
        const QString parent = ExcludeTrailingPathDelimiter(ExtractFileDir(dir));
        if (parent == dir)
            break;
        dir = parent;
    }
    const bool exists = ForceDirectories(ADir);
    for (const QString &dir : std::as_const(created))
        if (EntryExists(dir))
            NoteEntryAdded(dir);
    return exists;
}

// --- TFolderListings ---

namespace {

// The key under which names equal ignoring case meet: each code point folded as the
// case-insensitive comparison of names folds it.
QString FoldedName(const QString &AName)
{
    QString folded;
    folded.reserve(AName.size());
    for (const char32_t ch : AName.toUcs4())
        folded.append(QStringView(QChar::fromUcs4(QChar::toCaseFolded(ch))));
    return folded;
}

} // namespace

QString TFolderListings::Resolve(const QString &ARootDir, const QString &ARelativeName)
{
    return ResolvePath(ARootDir, ARelativeName, *this);
}

QString TFolderListings::Find(const QString &AFolder, const QString &AName)
{
    const TListing *listing = Listing(AFolder, true);
    if (!listing)
        return FindEntryIgnoringCase(AFolder, AName);
    QStringList matches;
    for (const QString &entry : listing->value(FoldedName(AName)))
        if (entry.compare(AName, Qt::CaseInsensitive) == 0)
            matches.append(entry);
    if (matches.size() > 1)
        return FindEntryIgnoringCase(AFolder, AName);
    return matches.isEmpty() ? QString() : matches.front();
}

TFolderListings::TListing *TFolderListings::Listing(const QString &AFolder, bool ARead)
{
    const QString folder = AFolder.isEmpty() ? QStringLiteral(".") : AFolder;
    const auto key = EntryIdentity(folder);
    if (!key)
        return nullptr;
    const auto found = FFolders.find(*key);
    if (found != FFolders.end())
        return &found->second;
    if (!ARead)
        return nullptr;
    const std::optional<QStringList> entries = FolderEntries(folder);
    if (!entries)
        return nullptr;
    TListing &listing = FFolders[*key];
    for (const QString &entry : *entries)
        listing[FoldedName(entry)].append(entry);
    return &listing;
}

void TFolderListings::Added(const QString &APath)
{
    const QString path = ExcludeTrailingPathDelimiter(APath);
    // A folder not read yet is read whole when it is first needed.
    TListing *listing = Listing(ExtractFileDir(path), false);
    if (!listing)
        return;
    const QString name = ExtractFileName(path);
    QStringList &entries = (*listing)[FoldedName(name)];
    if (!entries.contains(name))
        entries.append(name);
}

void TFolderListings::Removed(const QString &APath)
{
    const QString path = ExcludeTrailingPathDelimiter(APath);
    TListing *listing = Listing(ExtractFileDir(path), false);
    if (!listing)
        return;
    const auto entries = listing->find(FoldedName(ExtractFileName(path)));
    if (entries != listing->end())
        entries->removeAll(ExtractFileName(path));
}

// --- Date-time text ---

QString DateTimeToXMLText(TDateTime AValue)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(AValue, year, month, day, hour, minute, second, msec);
    const bool zeroDate = year == 1899 && month == 12 && day == 30;
    const bool midnight = hour == 0 && minute == 0 && second == 0 && msec == 0;
    QString date;
    if (!zeroDate)
        date = QStringLiteral("%1-%2-%3")
                       .arg(year, 4, 10, QLatin1Char('0'))
                       .arg(TwoDigits(month), TwoDigits(day));
    QString time;
    if (!midnight)
        time = QStringLiteral("%1:%2:%3.%4")
                       .arg(TwoDigits(hour), TwoDigits(minute), TwoDigits(second))
                       .arg(msec, 3, 10, QLatin1Char('0'));
    if (!date.isEmpty() && !time.isEmpty())
        return date + QLatin1Char('T') + time;
    return date + time;
}

TDateTime XMLTextToDateTime(const QString &AText)
{
    QString text = AText;
    const qsizetype length = text.size();
    if (length >= 24 && length <= 29)
        text.truncate(23);
    auto number = [&text](qsizetype pos, qsizetype count = -1) {
        return StrToInt(text.mid(pos, count));
    };
    auto date = [&] { return std::array{number(0, 4), number(5, 2), number(8, 2)}; };
    if (length == 0)
        return 0;
    if (length == 10) {
        const auto [y, m, d] = date();
        return EncodeDate(y, m, d);
    }
    if (length == 12)
        return EncodeTime(number(0, 2), number(3, 2), number(6, 2), number(9));
    if (length >= 21 && length <= 29) {
        const auto [y, m, d] = date();
        return EncodeDateTime(y, m, d, number(11, 2), number(14, 2), number(17, 2), number(20));
    }
    throw EConvertError(Format(SCannotConvertDateTime.Load(), {AText}));
}

// --- TUpdaterTransaction ---

TUpdaterTransaction::TUpdaterTransaction() = default;
TUpdaterTransaction::~TUpdaterTransaction() = default;

void TUpdaterTransaction::AddChange(const QString &AFileName, TActionUpdate AAction)
{
    // The target is the name without its suffix: a name without the right one would make commit
    // or rollback rename some other file.
    if (FChangesList.contains(AFileName))
        return;
    const QString &suffix = AAction == actCopy ? NewSuffix : DelSuffix;
    if (!AFileName.endsWith(suffix, Qt::CaseInsensitive) || AFileName.size() == suffix.size())
        throw ENError(Format(SInvalidFileName.Load(), {AFileName}), -1);
    FChangesList.emplace(AFileName, AAction);
}

void TUpdaterTransaction::CommitChanges()
{
    // A replaced file keeps its permission bits. The staged content reaches the disk before any
    // rename can make it the installation's file, so that a power cut leaves either the old file
    // or the complete new one: one flush of the installation's file system costs less than one
    // per staged file.
    QSet<QString> folders;
    QString staged;
    for (const auto &[name, action] : FChangesList) {
        folders.insert(ExtractFileDir(name));
        if (action != actCopy)
            continue;
        const QString backup = name.chopped(NewSuffix.size()) + DelSuffix;
        if (FChangesList.contains(backup))
            CopyFileMode(backup, name);
        staged = name;
    }
    if (!staged.isEmpty())
        OSCheck(SyncFileSystem(staged));
    for (const auto &[name, action] : FChangesList) {
        if (action != actCopy)
            continue;
        const QString target = name.chopped(NewSuffix.size());
        if (!RenameFileNoReplace(name, target))
            RaiseLogged(ENError(SCopyFileError.Load() + target, -1));
        FCommitedChanges.emplace(target, action);
    }
    // Every staged file is in place: the commit has succeeded. A backup deleted before the renames
    // are on disk could leave a target with neither its old nor its new file after a power cut.
    for (const QString &folder : std::as_const(folders))
        if (!SyncDirectory(folder))
            LogLine(Format(SCannotSyncFolder.Load(), {folder, SysErrorMessage(GetLastOSError())}));
    for (const auto &[name, action] : FChangesList) {
        if (action != actDelete)
            continue;
        // A read-only backup is made writable first, where it can be. One that cannot be deleted
        // (still in use, someone else's) stays for the next start to remove: rolling back now
        // would lose every file whose backup is already gone.
        FileSetAttr(name, faArchive);
        if (!DeleteFile(name))
            LogLine(Format(SCannotDeleteBackup.Load(), {name, SysErrorMessage(GetLastOSError())}));
    }
}

void TUpdaterTransaction::RollbackChanges()
{
    for (const auto &[target, action] : FCommitedChanges) {
        if (FileExists(target))
            RenameFileNoReplace(target, target + NewSuffix);
        if (FileExists(target + DelSuffix))
            RenameFileNoReplace(target + DelSuffix, target);
    }
    // A second rollback must not move restored files away again.
    FCommitedChanges.clear();
    for (const auto &[name, action] : FChangesList) {
        if (action == actDelete)
            RenameFileNoReplace(name, name.chopped(DelSuffix.size()));
    }
}

void TUpdaterTransaction::GlobalInitInstance()
{
    GTransaction = std::make_unique<TUpdaterTransaction>();
}

void TUpdaterTransaction::GlobalFreeInstance()
{
    GTransaction.reset();
}

void TUpdaterTransaction::GlobalAddChange(const QString &AFileName, TActionUpdate AAction)
{
    if (GTransaction)
        GTransaction->AddChange(AFileName, AAction);
}

void TUpdaterTransaction::GlobalCommitChanges()
{
    if (!GTransaction)
        GlobalInitInstance();
    GTransaction->CommitChanges();
}

void TUpdaterTransaction::GlobalRollbackChanges()
{
    if (!GTransaction)
        GlobalInitInstance();
    GTransaction->RollbackChanges();
}

TUpdaterTransaction *TUpdaterTransaction::GlobalInstance()
{
    return GTransaction.get();
}
