#pragma once

#include <QList>
#include <QString>

#include <optional>

class QFile;

// File names and file operations with the product's conventions.
//
// Names: in the product's texts (resource masks, server replies, share paths) "\" separates
// levels. Every function here that touches the file system accepts such names and turns "\" into
// "/" (ToNativePath) first; the pure name functions treat "\" and "/" alike. A file name on disk
// that contains "\" therefore cannot be addressed through this layer.
//
// Failures: functions returning bool (or -1, or an empty optional) leave the reason in the
// calling thread's last error (OSError.h), like the system calls. Functions that check their
// arguments raise EArgumentException for names containing invalid characters: a NUL character
// anywhere, and in a search mask also "/" or "\" (a mask describes one level).
//
// Any thread may call these functions; they keep no state.

// Attribute bits of the product's file records. On this system read-only is the owner's write bit
// being clear, hidden is a name starting with ".", every non-folder has faArchive, and faSysFile is
// never reported.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = faReadOnly | faHidden | faSysFile | faDirectory | faArchive;

// --- Names (no file system access) ---

// "\" becomes "/".
QString ToNativePath(const QString &path);
bool IsPathDelimiter(QChar c);
// Appends "/" unless the text already ends with "\" or "/"; an empty text stays empty.
QString IncludeTrailingPathDelimiter(const QString &path);
// Removes one trailing "\" or "/", except from a root "/".
QString ExcludeTrailingPathDelimiter(const QString &path);
// The folder part including its trailing separator ("a\b/c.txt" → "a\b/"); empty without one.
QString ExtractFilePath(const QString &fileName);
// The folder part without its trailing separator; "/" for a file in the root.
QString ExtractFileDir(const QString &fileName);
// The part after the last separator.
QString ExtractFileName(const QString &fileName);
// The extension with its dot, from the last "." of the name part; empty when there is none.
QString ExtractFileExt(const QString &fileName);
// Replaces the extension (or appends one); the new extension carries its own dot.
QString ChangeFileExt(const QString &fileName, const QString &extension);
// Joins two parts with one separator ("/" when one is needed); an empty part yields the other.
QString PathCombine(const QString &left, const QString &right);

// Windows wildcard matching of one name ignoring case: "*" any run of characters, "?" exactly one.
// A mask ending in ".*" also matches the name without that part ("*.*" and "abc.*" match "abc"); a
// mask ending in a lone "." matches only names without a dot ("*." → names without an extension).
// 8.3 short names do not exist here and are not matched.
bool MatchesMask(const QString &name, const QString &mask);

// --- File system ---

// Resolves a relative name (levels separated by "\" or "/") under an existing base folder, level by
// level, to the existing entries ignoring case (the first match in the order the folder lists
// them). From the first level that has no match on, the levels keep the case given, so that a file
// created under the result gets the name as written. Empty levels are dropped; "." and ".." are
// kept as written. Returns the native path base + "/" + resolved levels. Raises EArgumentException
// "Invalid characters in path" for a NUL character.
QString ResolvePath(const QString &base, const QString &relative);

// True for an existing entry that is not a folder (symbolic links are followed).
bool FileExists(const QString &fileName);
// True for any existing entry, a symbolic link being the entry it is (dangling or not).
bool EntryExists(const QString &name);
bool DirectoryExists(const QString &dirName);
// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const QString &dirName);
// Removes a file (not a folder).
bool DeleteFile(const QString &fileName);
// Removes an empty folder.
bool RemoveDir(const QString &dirName);

// Renames a file or folder; fails (EEXIST) when the new name exists instead of replacing it.
bool RenameFileNoReplace(const QString &oldName, const QString &newName);
// The same, raising EOSError (RaiseLastOSError) on failure.
void RenameFileNoReplaceOrRaise(const QString &oldName, const QString &newName);

// The attribute bits of an entry; -1 when it does not exist or cannot be read.
int FileGetAttr(const QString &fileName);
// Applies faReadOnly: set clears every write bit, clear gives the owner the write bit. Other bits
// cannot be set here and are ignored, so FileSetAttr(name, faArchive) makes a file writable.
bool FileSetAttr(const QString &fileName, int attr);

// Gives the target the permission bits of the source (both regular files; links not followed).
bool CopyFileMode(const QString &source, const QString &target);

// Durability. SyncFileSystem writes everything cached for the file system that holds the entry to
// the disk (syncfs); SyncDirectory writes a folder's entries (fsync), so that a rename or creation
// in it survives a power cut.
bool SyncFileSystem(const QString &name);
bool SyncDirectory(const QString &dirName);

// The size in bytes; -1 when the entry does not exist or cannot be read.
qint64 FileSize(const QString &fileName);
// The last-write time in milliseconds since 1970-01-01 UTC.
std::optional<qint64> FileGetLastWriteTime(const QString &fileName);
bool FileSetLastWriteTime(const QString &fileName, qint64 msecsSinceEpoch);

// Copies a file's contents, its permission bits and its last-write time. With failIfExists an
// existing target makes the copy fail (EEXIST); otherwise the target is overwritten. When the copy
// fails after the target was opened, the target is removed, so that no half-written file remains.
// Copying a file onto itself or onto anything but a regular file fails (EINVAL) and leaves the
// target untouched.
bool CopyFileKeepTime(const QString &source, const QString &target, bool failIfExists);

// Files that arrive without their permissions (a download) are programs when their content says
// so: an ELF image or a "#!" script gets the execute bit wherever it has the read bit. Other
// files are left alone. False when the file cannot be read or changed.
bool MarkExecutableByContent(const QString &fileName);

// Advisory locks on an open file, which other processes and other open files of this process
// respect; a lock lasts until the file is closed. They do not wait: false when another holds a
// conflicting lock (the last error is then EBUSY) or when the file is not open.
bool TryLockFileShared(QFile &file);
bool TryLockFileExclusive(QFile &file);

// One entry of a folder listing.
struct TSearchRec
{
    QString Name;
    int Attr = 0;
    qint64 Size = 0;     // 0 for folders
    qint64 TimeMSec = 0; // last-write time, milliseconds since 1970-01-01 UTC
};

// Lists the entries of a folder whose names match the mask (MatchesMask), in the order the file
// system returns them; "." and ".." are never listed. A symbolic link is described as the link
// itself (its own size and time; never a folder). Files are always listed; folders only when
// attr contains faDirectory; hidden entries are listed whatever attr says. A missing or unreadable
// folder gives an empty list. Raises EArgumentException "Invalid characters in path" or "Invalid
// characters in search pattern".
QList<TSearchRec> FindFiles(const QString &dir, const QString &mask, int attr = faAnyFile);

// A copy of a file that only this user can reach, for a file the program is going to load: made in
// a fresh folder of mode 0700 (mkdtemp) under the run-time folder (RuntimePath: $XDG_RUNTIME_DIR,
// else the temporary folder), created exclusively without following links. Path() is empty when
// the copy failed (the last error tells why); nothing is left behind then. The copy and its folder
// are removed when the object goes.
class PrivateFileCopy
{
public:
    PrivateFileCopy(const QString &source, const QString &name);
    ~PrivateFileCopy();
    PrivateFileCopy(const PrivateFileCopy &) = delete;
    PrivateFileCopy &operator=(const PrivateFileCopy &) = delete;
    const QString &Path() const { return FPath; }

private:
    void Remove();
    QString FFolder;
    QString FPath;
};

// The temporary folder (TempPath) with a trailing separator.
QString GetLongTempPath();
// Creates a new empty file named prefix + six unique characters + ".tmp" in the folder and returns
// its path (the file keeps the name reserved); an empty text on failure.
QString GetTempFileName(const QString &dir, const QString &prefix);
