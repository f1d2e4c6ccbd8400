#pragma once

#include "platform/core/Currency.h"
#include "platform/os/EntryLookup.h"
#include "platform/os/Files.h"
#include "platform/text/StringList.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The file inventory of an installation (TFileInfo, TFilesList), the text form of date-times in
// the update exchange, and the update transaction (TUpdaterTransaction) through which the update
// engines replace, add and remove files without ever overwriting one in place.
//
// Names from resource masks and server replies are relative to the installation folder with "\"
// between levels; CheckRelativeName and InstallationPath confine them to that folder.
//
// Everything here belongs to the main thread.

// One file of an inventory: where it is, its size, last-write time and (lazily) its CRC-32.
class TFileInfo
{
public:
    TFileInfo() = default;
    TFileInfo(const QString &AFileName,
              const QString &AFilePath,
              int64_t ASize,
              TDateTime AFileTime);
    // From a folder listing of APath.
    TFileInfo(const QString &APath, const TSearchRec &ASearchRec);
    // Looks the file up; a missing or empty file leaves the entry empty (no name, size 0, time 0).
    explicit TFileInfo(const QString &AFullFileName);

    QString FileName() const { return FFileName; }
    QString Path() const { return FPath; }
    QString FullPath() const { return PathCombine(FPath, FFileName); }
    int64_t Size() const { return FSize; }
    TDateTime FileTime() const { return FDT; }
    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }

    // The checksum, computed on first use (and again while it is 0). Raises EFOpenError when the
    // file cannot be opened.
    uint32_t CRC32() { return GetCRC32(); }
    uint32_t GetCRC32();
    void CalcCRC32();

    // Same size and last-write time, and with CompareUseCRC the same checksum. Names are not
    // compared. A null pointer is unequal.
    bool Equals(TFileInfo *AOther);

    // Whether Equals also compares checksums; set by CompareFilesEquals, false at start.
    static bool CompareUseCRC;
    // False when a name is empty or a file is missing; otherwise the entries of both files
    // compared by Equals with CompareUseCRC := AUseCRC.
    static bool CompareFilesEquals(const QString &AFileName1,
                                   const QString &AFileName2,
                                   bool AUseCRC);

private:
    QString FPath;
    QString FFileName;
    TDateTime FDT = 0;
    uint32_t FCRC32 = 0;
    int64_t FSize = 0;
    int FTag = 0;
};

// An inventory: items are paths relative to the walk's root with "\" between levels, in their
// on-disk case; each item owns its TFileInfo. Lookups ignore case; after a successful build the
// list is sorted, so Find works.
class TFilesList : public TStringList
{
public:
    TFilesList();

    TFileInfo *GetData(int AIndex) const { return ObjectAs<TFileInfo>(AIndex); }
    void SetData(int AIndex, std::unique_ptr<TFileInfo> AValue);
    int AddData(const QString &AText, std::unique_ptr<TFileInfo> AValue);
    int IndexOfData(const TFileInfo *AValue) const { return IndexOfObject(AValue); }

    // Lists the files under ARootDir that match the masks ("\"-separated, one part per level,
    // wildcards and case ignored); a file matched by two masks is listed twice. False (and an
    // empty list) when the root is missing or nothing matched. Raises ENError for a mask that
    // would leave the root (CheckRelativeName) before listing anything, and EArgumentException
    // for invalid characters.
    bool BuildFileList(const QStringList &AMasks, const QString &ARootDir);
    // The same into a new list; AList is null when the result is false.
    static bool BuildFileList(const QStringList &AMasks,
                              const QString &ARootDir,
                              std::unique_ptr<TFilesList> &AList);

    // Lists ARoot joined with ADir at mask level AOffset and descends into matching folders while
    // mask levels remain; a folder matching the last level is not searched.
    void Build(const QString &ARoot,
               const QString &ADir,
               int AOffset,
               const QStringList &AMaskParts);
};

// Raises ENError "Недопустимое имя файла: <name>" unless the name is relative and stays inside
// its base folder: no leading separator, no drive, no "." or ".." level, no empty level.
void CheckRelativeName(const QString &AName);
// The native path of a relative name under the installation folder, resolved to existing entries
// ignoring case; the name is checked by CheckRelativeName first.
// While an update transaction lives, the folders are read through its listings.
QString InstallationPath(const QString &ARootDir, const QString &ARelativeName);
// The entries the update itself adds to or removes from the installation, entered in the
// listings of the process's transaction (nothing happens outside one).
void NoteEntryAdded(const QString &APath);
void NoteEntryRemoved(const QString &APath);
// ForceDirectories, with the folders it creates entered in the listings.
bool ForceInstallationDirectories(const QString &ADir);

// "YYYY-MM-DDTHH:MM:SS.ZZZ", the date or the time alone when the other part is zero, or an empty
// text for 0.
QString DateTimeToXMLText(TDateTime AValue);
// The reverse, by text length (0, 10, 12, 21..29 characters); raises EConvertError "Can not
// convert string to TDateTime: %s" for any other length, and the platform's encoding error for
// parts that form no valid date or time.
TDateTime XMLTextToDateTime(const QString &AText);

// The folder listings behind the case-insensitive name look-ups of one update. Every file an
// update changes is looked up, and a name not on disk in its exact case would otherwise read its
// whole folder: the square of the folder's size over a run. A folder is read once; the entries the
// update itself adds or removes there are entered as it makes them. A name that several entries
// match ignoring case is searched on disk, where the folder's own order decides, so the result is
// always the one a fresh search gives.
class TFolderListings final : public TEntryLookup
{
public:
    // InstallationPath's resolution, with the folders read through the listings.
    QString Resolve(const QString &ARootDir, const QString &ARelativeName);
    // An entry the update created (a staged file, a backup, a folder) or removed.
    void Added(const QString &APath);
    void Removed(const QString &APath);

private:
    using TFolderKey = std::pair<uint64_t, uint64_t>; // device and inode
    // Case-folded name → the folder's entries that fold to it.
    using TListing = QHash<QString, QStringList>;

    QString Find(const QString &AFolder, const QString &AName) override;
    TListing *Listing(const QString &AFolder, bool ARead);

    std::map<TFolderKey, TListing> FFolders;
};

// What a recorded name of a transaction stands for.
enum TActionUpdate {
    actCopy,  // a staged target + ".~new"
    actDelete // a backup target + ".~del"
};

// The file transaction of one update. The engine renames every file to be replaced or removed
// to target + ".~del" and writes every new file to target + ".~new", recording each name; commit
// then renames the staged files into place and deletes the backups, rollback puts the backups
// back. One transaction per process, reached through the class operations.
class TUpdaterTransaction
{
public:
    static inline const QString NewSuffix = QStringLiteral(".~new");
    static inline const QString DelSuffix = QStringLiteral(".~del");

    TUpdaterTransaction();
    ~TUpdaterTransaction();

    // Records a name (a name already recorded, compared ignoring case, is ignored whatever its
    // action). Raises ENError for a new name that does not end with the suffix of its action.
    void AddChange(const QString &AFileName, TActionUpdate AAction);
    // Renames the staged files into place, in name order, then deletes the backups (made writable
    // first; a backup that cannot be deleted stays). Raises ENError "Не удалось скопировать
    // файл: <target>" (logged) when a staged file cannot be renamed, and EOSError when a backup's
    // attributes cannot be set; the caller then rolls back.
    void CommitChanges();
    // Moves committed targets back to their staged names and every backup back to its target.
    // Never raises for a file operation.
    void RollbackChanges();

    static void GlobalInitInstance();
    static void GlobalFreeInstance();
    // Ignored while the process has no transaction.
    static void GlobalAddChange(const QString &AFileName, TActionUpdate AAction);
    static void GlobalCommitChanges();
    static void GlobalRollbackChanges();
    // The process's transaction; nullptr outside an update.
    static TUpdaterTransaction *GlobalInstance();

    // The listings InstallationPath reads while the transaction lives; they forget everything
    // with it.
    TFolderListings &Listings() { return FListings; }

private:
    struct TNameLess
    {
        bool operator()(const QString &a, const QString &b) const
        {
            return AnsiCompareText(a, b) < 0;
        }
    };
    // Recorded names, and the targets already renamed into place by the current commit; both
    // sorted ignoring case, a name recorded once.
    using TChanges = std::map<QString, TActionUpdate, TNameLess>;

    TChanges FChangesList;
    TChanges FCommitedChanges;
    TFolderListings FListings;
};

// The process's transaction for one update, as both engines run it: the constructor opens it,
// Commit commits it; a scope left without a commit (an exception on the way, a failed commit among
// them) rolls the changes back; either way the transaction is freed when the scope ends.
class UpdaterTransactionScope
{
public:
    UpdaterTransactionScope() { TUpdaterTransaction::GlobalInitInstance(); }
    ~UpdaterTransactionScope()
    {
        if (!FCommitted)
            TUpdaterTransaction::GlobalRollbackChanges();
        TUpdaterTransaction::GlobalFreeInstance();
    }
    UpdaterTransactionScope(const UpdaterTransactionScope &) = delete;
    UpdaterTransactionScope &operator=(const UpdaterTransactionScope &) = delete;

    void Commit()
    {
        TUpdaterTransaction::GlobalCommitChanges();
        FCommitted = true;
    }

private:
    bool FCommitted = false;
};
