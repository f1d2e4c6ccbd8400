/*
 * Wraps POSIX file-system calls behind path-string helpers. Names may use "\" or "/"; they are
 * converted to "/" and encoded with Qt's file-name codec before each call. Failures report through
 * errno or the last OS error, except that the callers of checkPathChars throw on NUL. Alongside
 * are text helpers for splitting and joining paths and DOS-style wildcard matching. There is also
 * case-insensitive path resolution through a pluggable folder lookup, copying that keeps the
 * modification time, private temporary copies and non-blocking file locks.
 */
#include "platform/os/Files.h"
#include "platform/os/EntryLookup.h"

#include "platform/core/Exception.h"
#include "platform/os/OSError.h"
#include "platform/os/SpecialFolders.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The file-system form of a name; false (EINVAL) for a name the system cannot express.
bool encode(const QString &path, QByteArray &native)
{
    // Native names are C strings ending at NUL, so a NUL inside would cut the name short.
    if (path.contains(QChar(0))) {
        SetLastOSError(EINVAL);
        return false;
    }
    // Backslashes become "/" before encoding, so "a\b" names the entry b in folder a.
    native = QFile::encodeName(ToNativePath(path));
    return true;
}

void checkPathChars(const QString &path)
{
    // Throws EArgumentException instead of setting errno; ResolvePath and FindFiles call it.
    if (path.contains(QChar(0)))
        throw EArgumentException(QStringLiteral("Invalid characters in path"));
}

qsizetype lastDelimiter(const QString &path)
{
    // Both "/" and "\" count, so "a\b/c" gives 3; a name without any delimiter gives -1.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsPathDelimiter(path.at(i)))
            return i;
    }
    return -1;
}

// Position of the extension's dot within the name part, or -1.
qsizetype extensionDot(const QString &fileName)
{
    // A dot before the last delimiter belongs to a folder, so "dir.d/file" has no extension.
    // ".bashrc" gives 0, so its whole name is the extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > lastDelimiter(fileName) ? dot : -1;
}

// Example: tv_sec -2 with tv_nsec 500000000 gives -2000 + 500 = -1500 ms.
qint64 toMSec(const timespec &time)
{
    // tv_nsec is never negative, so the division floors for times before 1970 as well.
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

int attributesOf(const QString &name, const struct stat &st)
{
    // Every non-folder gets faArchive. faReadOnly follows only the owner's write bit, and faHidden
    // only a leading dot in the name.
    int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (!(st.st_mode & S_IWUSR))
        attr |= faReadOnly;
    if (name.startsWith(QLatin1Char('.')))
        attr |= faHidden;
    return attr;
}

// Case-insensitive comparison of folded texts, character by character.
bool matchFolded(QStringView name, QStringView mask)
{
    // "?" matches any one character and "*" any run. starMask and starName remember the last "*"
    // and where its match began, so a mismatch can backtrack to it. Example: name "abc" against
    // mask "a*c": "*" first takes nothing, "c" fails on "b", then "*" takes "b" and "c" matches.
    qsizetype n = 0, m = 0;
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            // Let the last "*" swallow one more character and retry from there.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing "*"s match the empty rest, so "ab" matches "ab**".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

struct DirCloser
{
    // Lets unique_ptr close the folder stream on every return path.
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Closes a descriptor on every exit unless released.
class FdGuard
{
public:
    explicit FdGuard(int fd)
        : FFd(fd)
    {}
    ~FdGuard() { reset(); }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    int get() const { return FFd; }
    // Hands the descriptor over so the caller can check the result of close itself, as
    // CopyFileKeepTime does.
    int release() { return std::exchange(FFd, -1); }
    // Closes the descriptor; the caller's last error survives.
    void reset()
    {
        if (FFd >= 0) {
            const int saved = errno;
            ::close(FFd);
            errno = saved;
        }
        FFd = -1;
    }

private:
    int FFd;
};

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        // write may store fewer bytes than asked. The loop continues from where it stopped and
        // retries an interrupted call.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool copyContents(int from, int to)
{
    // Copies in 256 KiB pieces until read reports end of file with 0, retrying interrupted reads.
    constexpr size_t chunk = 256 * 1024;
    const auto buffer = std::make_unique<char[]>(chunk);
    for (;;) {
        const ssize_t got = ::read(from, buffer.get(), chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!writeAll(to, buffer.get(), got))
            return false;
    }
}
} // namespace

QString ToNativePath(const QString &path)
{
    QString result = path;
    // Only separators change: each "\" becomes "/", and nothing else is normalised.
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

bool IsPathDelimiter(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QString IncludeTrailingPathDelimiter(const QString &path)
{
    // An empty path stays empty rather than becoming "/".
    if (path.isEmpty() || IsPathDelimiter(path.back()))
        return path;
    return path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString &path)
{
    // A lone "/" is kept, since removing it would turn the root into an empty path.
    if (path.size() > 1 && IsPathDelimiter(path.back()))
        return path.left(path.size() - 1);
    return path;
}

QString ExtractFilePath(const QString &fileName)
{
    // Keeps the trailing delimiter: "a/b.txt" gives "a/", and a bare name gives an empty text.
    return fileName.left(lastDelimiter(fileName) + 1);
}

QString ExtractFileDir(const QString &fileName)
{
    const qsizetype delimiter = lastDelimiter(fileName);
    // "/file" gives "/", so the root is not lost. "dir/file" gives "dir", and "file" gives an
    // empty text through qMax of -1 and 0.
    if (delimiter == 0)
        return fileName.left(1);
    return fileName.left(qMax<qsizetype>(delimiter, 0));
}

QString ExtractFileName(const QString &fileName)
{
    return fileName.mid(lastDelimiter(fileName) + 1);
}

QString ExtractFileExt(const QString &fileName)
{
    const qsizetype dot = extensionDot(fileName);
    // The extension keeps its dot: "a.txt" gives ".txt", and a name without one gives a null text.
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString ChangeFileExt(const QString &fileName, const QString &extension)
{
    const qsizetype dot = extensionDot(fileName);
    // The new extension is appended exactly as given, replacing the old one with its dot.
    // ChangeFileExt("a.txt", ".bak") gives "a.bak", and "a" with ".bak" also gives "a.bak".
    return (dot < 0 ? fileName : fileName.left(dot)) + extension;
}

QString PathCombine(const QString &left, const QString &right)
{
    if (left.isEmpty())
        return right;
    if (right.isEmpty())
        return left;
    const bool leftEnds = IsPathDelimiter(left.back());
    const bool rightStarts = IsPathDelimiter(right.front());
    // Exactly one separator joins the parts: "a/" with "/b" gives "a/b", and "a" with "b" gives
    // "a/b". An empty side returns the other unchanged.
    if (leftEnds && rightStarts)
        return left + right.mid(1);
    if (leftEnds || rightStarts)
        return left + right;
    return left + QLatin1Char('/') + right;
}

bool MatchesMask(const QString &name, const QString &mask)
{
    // Folding both sides makes the match ignore case, letters beyond ASCII included.
    const QString foldedName = name.toCaseFolded();
    const QString foldedMask = mask.toCaseFolded();
    // A mask ending in ".*" also matches without that ending, so "*.*" accepts "readme" as well as
    // "a.txt".
    if (foldedMask.endsWith(QLatin1String(".*"))
        && matchFolded(foldedName, QStringView(foldedMask).chopped(2)))
        return true;
    // A mask ending in a bare "." matches only names without any dot: "*." accepts "readme" but
    // not "a.txt".
    if (foldedMask.endsWith(QLatin1Char('.')) && !foldedMask.endsWith(QLatin1String(".*")))
        return !foldedName.contains(QLatin1Char('.'))
               && matchFolded(foldedName, QStringView(foldedMask).chopped(1));
    return matchFolded(foldedName, foldedMask);
}

QString FindEntryIgnoringCase(const QString &folder, const QString &name)
{
    // An empty folder means the current one. A folder that cannot be opened leaves dir null, so
    // the loop never runs and the result is empty.
    const QByteArray dirName = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DirHandle dir(::opendir(dirName.constData()));
    while (dir) {
        const dirent *item = ::readdir(dir.get());
        if (!item)
            break;
        const QString entry = QFile::decodeName(item->d_name);
        // The entry is returned as spelled on disk. When several differ only in case, the first in
        // readdir order wins.
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && entry != QLatin1String(".")
            && entry != QLatin1String(".."))
            return entry;
    }
    return QString();
}

std::optional<QStringList> FolderEntries(const QString &folder)
{
    // nullopt tells an unreadable folder from an empty one, which gives an empty list.
    DirHandle dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return std::nullopt;
    QStringList entries;
    while (const dirent *item = ::readdir(dir.get())) {
        const QString entry = QFile::decodeName(item->d_name);
        if (entry != QLatin1String(".") && entry != QLatin1String(".."))
            entries.append(entry);
    }
    return entries;
}

std::optional<std::pair<uint64_t, uint64_t>> EntryIdentity(const QString &name)
{
    QByteArray native;
    struct stat st;
    // stat follows symbolic links, so a link and its target give the same pair.
    if (!encode(name, native) || ::stat(native.constData(), &st) != 0)
        return std::nullopt;
    return std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
}

namespace {

// The search ResolvePath does by default: the folder read anew for every level.
class TDiskLookup final : public TEntryLookup
{
public:
    QString Find(const QString &folder, const QString &name) override
    {
        // Nothing is kept between calls: each call reads the folder again.
        return FindEntryIgnoringCase(folder, name);
    }
};

} // namespace

QString ResolvePath(const QString &base, const QString &relative)
{
    TDiskLookup disk;
    return ResolvePath(base, relative, disk);
}

QString ResolvePath(const QString &base, const QString &relative, TEntryLookup &lookup)
{
    checkPathChars(base);
    checkPathChars(relative);
    // base is taken as written and never looked up. Its trailing delimiter is dropped so
    // PathCombine does not double it.
    QString current = ExcludeTrailingPathDelimiter(ToNativePath(base));
    bool resolving = true;
    for (const QString &level :
         ToNativePath(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString entry = level;
        // "." and ".." are appended unchanged. Once a level is missing, resolving stays false and
        // the remaining levels are appended as written, since nothing below a missing folder can
        // be found.
        if (resolving && level != QLatin1String(".") && level != QLatin1String("..")) {
            const QString candidate = PathCombine(current, level);
            struct stat st;
            // An entry of exactly this name wins over one that differs in case only.
            if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0) {
                // Find gets the folder built so far, with earlier levels already corrected.
                // Example: base "/data", relative "Img/A.png", with "/data/img/a.png" on disk:
                // "Img" fails lstat and Find gives "img". Then "A.png" is looked up in "/data/img"
                // and becomes "a.png".
                const QString found = lookup.Find(current, level);
                resolving = !found.isEmpty();
                if (resolving)
                    entry = found;
            }
        }
        current = PathCombine(current, entry);
    }
    return current;
}

bool FileExists(const QString &fileName)
{
    QByteArray native;
    struct stat st;
    // stat follows links: a link to a file counts, while a dangling link or a folder does not.
    return encode(fileName, native) && ::stat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool EntryExists(const QString &name)
{
    QByteArray native;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return encode(name, native) && ::lstat(native.constData(), &st) == 0;
}

bool DirectoryExists(const QString &dirName)
{
    QByteArray native;
    struct stat st;
    return encode(dirName, native) && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const QString &dirName)
{
    // An empty path, or one holding NUL, fails before anything is created.
    const QString path = ExcludeTrailingPathDelimiter(ToNativePath(dirName));
    QByteArray native;
    if (path.isEmpty()) {
        SetLastOSError(ENOENT);
        return false;
    }
    if (!encode(path, native))
        return false;
    if (DirectoryExists(path))
        return true;
    // Parents are created first, recursively. The recursion stops at a relative first level, whose
    // parent is empty, or at the root, whose parent equals itself.
    const QString parent = ExtractFileDir(path);
    if (!parent.isEmpty() && parent != path && !ForceDirectories(parent))
        return false;
    // The 0777 mode is reduced by the process umask.
    if (::mkdir(native.constData(), 0777) == 0)
        return true;
    // Another process may have created it in the meantime.
    return errno == EEXIST && DirectoryExists(path);
}

bool DeleteFile(const QString &fileName)
{
    QByteArray native;
    return encode(fileName, native) && ::unlink(native.constData()) == 0;
}

bool RemoveDir(const QString &dirName)
{
    QByteArray native;
    return encode(dirName, native) && ::rmdir(native.constData()) == 0;
}

bool RenameFileNoReplace(const QString &oldName, const QString &newName)
{
    QByteArray from, to;
    if (!encode(oldName, from) || !encode(newName, to))
        return false;
    // With RENAME_NOREPLACE the kernel refuses an existing target with EEXIST in the same step as
    // the rename.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL or ENOSYS, the flag not being supported, leads to the fallback; any other error
    // is returned.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target as well.
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return false;
    // Folders cannot be hard-linked, so they are refused with EINVAL.
    if (S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    // If the old name cannot be removed, the new link is taken back so the file is not left under
    // two names. The unlink error is then restored.
    if (::unlink(from.constData()) != 0) {
        const int saved = errno;
        ::unlink(to.constData());
        errno = saved;
        return false;
    }
    return true;
}

void RenameFileNoReplaceOrRaise(const QString &oldName, const QString &newName)
{
    OSCheck(RenameFileNoReplace(oldName, newName));
}

int FileGetAttr(const QString &fileName)
{
    QByteArray native;
    struct stat st;
    if (!encode(fileName, native) || ::stat(native.constData(), &st) != 0)
        return -1;
    // The trailing delimiter is dropped first, so "dir/.cache/" yields ".cache" and counts as
    // hidden.
    return attributesOf(ExtractFileName(ExcludeTrailingPathDelimiter(ToNativePath(fileName))), st);
}

bool FileSetAttr(const QString &fileName, int attr)
{
    QByteArray native;
    struct stat st;
    if (!encode(fileName, native) || ::stat(native.constData(), &st) != 0)
        return false;
    const mode_t mode = st.st_mode & 07777;
    // Setting faReadOnly clears every write bit, so 0644 becomes 0444. Clearing it adds only the
    // owner's write bit, so 0444 becomes 0644. No other attribute bit is looked at.
    const mode_t wanted = (attr & faReadOnly) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
    // chmod is skipped when the mode already matches.
    return wanted == mode || ::chmod(native.constData(), wanted) == 0;
}

bool CopyFileMode(const QString &source, const QString &target)
{
    QByteArray from, to;
    struct stat st, targetStat;
    // lstat on both names: a symbolic link on either side is not a regular file and is refused
    // with EINVAL below.
    if (!encode(source, from) || !encode(target, to) || ::lstat(from.constData(), &st) != 0
        || ::lstat(to.constData(), &targetStat) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || !S_ISREG(targetStat.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // Copies the permission, set-id and sticky bits (07777), never the file type.
    return ::chmod(to.constData(), st.st_mode & 07777) == 0;
}

namespace {
bool syncOpened(const QString &name, int flags, int (*sync)(int))
{
    QByteArray native;
    if (!encode(name, native))
        return false;
    // FdGuard closes the descriptor after the sync whether or not it succeeded, keeping the sync's
    // errno.
    FdGuard fd(::open(native.constData(), flags | O_CLOEXEC));
    return fd.get() >= 0 && sync(fd.get()) == 0;
}
} // namespace

bool SyncDirectory(const QString &dirName)
{
    // fsync on a folder writes out its entries, such as a newly created or renamed file.
    return syncOpened(dirName, O_RDONLY | O_DIRECTORY, ::fsync);
}

bool SyncFileSystem(const QString &name)
{
    // syncfs flushes the whole file system holding the name, not just that entry. O_NOFOLLOW makes
    // a symbolic link fail rather than stand for its target.
    return syncOpened(name, O_RDONLY | O_NOFOLLOW, ::syncfs);
}

qint64 FileSize(const QString &fileName)
{
    QByteArray native;
    struct stat st;
    if (!encode(fileName, native) || ::stat(native.constData(), &st) != 0)
        return -1;
    // -1 signals failure; stat follows links, so a link reports its target's size.
    return st.st_size;
}

std::optional<qint64> FileGetLastWriteTime(const QString &fileName)
{
    QByteArray native;
    struct stat st;
    if (!encode(fileName, native) || ::stat(native.constData(), &st) != 0)
        return std::nullopt;
    return toMSec(st.st_mtim);
}

bool FileSetLastWriteTime(const QString &fileName, qint64 msecsSinceEpoch)
{
    QByteArray native;
    if (!encode(fileName, native))
        return false;
    // The split floors so the nanoseconds stay within 0 to 999999999, as utimensat requires.
    // Example: -1500 ms first gives -1 s and -500 ms, corrected to -2 s and 500 ms.
    qint64 seconds = msecsSinceEpoch / 1000;
    qint64 millis = msecsSinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    // UTIME_OMIT leaves the access time untouched. Only the modification time is set, and flags 0
    // follows symbolic links.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(millis * 1000000)}};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

bool CopyFileKeepTime(const QString &source, const QString &target, bool failIfExists)
{
    QByteArray from, to;
    if (!encode(source, from) || !encode(target, to))
        return false;
    FdGuard in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // With failIfExists, O_EXCL makes an existing target an error and O_NOFOLLOW refuses a link
    // there. Otherwise an existing file is reused and truncated below.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL | O_NOFOLLOW : 0);
    // This mode only applies to a new file and is reduced by umask, so fchmod below sets the
    // source's bits explicitly.
    FdGuard out(::open(to.constData(), flags, st.st_mode & 0777));
    if (out.get() < 0)
        return false;
    struct stat targetStat;
    if (::fstat(out.get(), &targetStat) != 0)
        return false;
    // Truncating the source, or removing a device or pipe on failure, would destroy what is not
    // ours.
    if (!S_ISREG(targetStat.st_mode)
        || (targetStat.st_dev == st.st_dev && targetStat.st_ino == st.st_ino)) {
        errno = EINVAL;
        return false;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    // Truncation happens only after the checks above. Closing through release lets an error
    // reported by close count as a failed copy.
    const bool copied = ::ftruncate(out.get(), 0) == 0 && copyContents(in.get(), out.get())
                        && ::fchmod(out.get(), st.st_mode & 0777) == 0
                        && ::futimens(out.get(), times) == 0 && ::close(out.release()) == 0;
    if (!copied) {
        // The target is closed, then removed with errno kept, so a half-written copy is not left
        // behind.
        out.reset();
        const int saved = errno;
        ::unlink(to.constData());
        errno = saved;
    }
    return copied;
}

QList<TSearchRec> FindFiles(const QString &dir, const QString &mask, int attr)
{
    checkPathChars(dir);
    // The mask must be a single name pattern. Separators or NUL raise instead of searching
    // elsewhere.
    if (mask.contains(QChar(0)) || mask.contains(QLatin1Char('/'))
        || mask.contains(QLatin1Char('\\')))
        throw EArgumentException(QStringLiteral("Invalid characters in search pattern"));
    QList<TSearchRec> result;
    DirHandle handle(::opendir(QFile::encodeName(ToNativePath(dir)).constData()));
    // An unreadable folder gives an empty list, the same as a folder with no matches.
    if (!handle)
        return result;
    while (const dirent *item = ::readdir(handle.get())) {
        const QString name = QFile::decodeName(item->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") || !MatchesMask(name, mask))
            continue;
        struct stat st;
        // A symbolic link is listed as the link itself, never as its target: a link to a folder
        // elsewhere is not a folder of this one.
        if (::fstatat(dirfd(handle.get()), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const int entryAttr = attributesOf(name, st);
        // Of attr, only faDirectory filters anything: folders are left out unless it is set. Every
        // other entry is listed whatever its attributes.
        if ((entryAttr & faDirectory) && !(attr & faDirectory))
            continue;
        // Folders report size 0. Times are milliseconds since 1970, from the modification time.
        result.append({name,
                       entryAttr,
                       S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size),
                       toMSec(st.st_mtim)});
    }
    return result;
}

PrivateFileCopy::PrivateFileCopy(const QString &source, const QString &name)
{
    QByteArray pattern;
    // mkdtemp replaces the Xs and creates a new folder readable only by its owner; the copy is
    // placed inside it.
    if (!encode(PathCombine(RuntimePath(), QStringLiteral("basalt-XXXXXX")), pattern))
        return;
    if (!::mkdtemp(pattern.data()))
        return;
    FFolder = QFile::decodeName(pattern);
    const QString copy = PathCombine(FFolder, name);
    // failIfExists makes the copy refuse anything already at that name in the fresh folder.
    if (CopyFileKeepTime(source, copy, true)) {
        FPath = copy;
        return;
    }
    // Remove may change the last error, so the copy's failure is saved and restored. FPath stays
    // empty, which marks the failed copy.
    const int saved = GetLastOSError();
    Remove();
    SetLastOSError(saved);
}

PrivateFileCopy::~PrivateFileCopy()
{
    Remove();
}

void PrivateFileCopy::Remove()
{
    // A loaded library keeps its mapping; the file itself can go.
    if (!FPath.isEmpty())
        DeleteFile(FPath);
    // The file goes first because rmdir removes only an empty folder. Clearing both names makes a
    // later call, such as the destructor's after an explicit Remove, do nothing.
    if (!FFolder.isEmpty())
        RemoveDir(FFolder);
    FPath.clear();
    FFolder.clear();
}

QString GetLongTempPath()
{
    // The temporary folder from TempPath, with "/" appended when it lacks a trailing delimiter.
    return IncludeTrailingPathDelimiter(TempPath());
}

QString GetTempFileName(const QString &dir, const QString &prefix)
{
    QByteArray pattern;
    // mkostemps replaces the six Xs; the suffix length 4 keeps ".tmp" fixed after them.
    if (!encode(PathCombine(dir, prefix + QStringLiteral("XXXXXX.tmp")), pattern))
        return QString();
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return QString();
    ::close(fd);
    // The empty file mkostemps created stays on disk, so the name stays taken; only its descriptor
    // was closed.
    return QFile::decodeName(pattern);
}

bool MarkExecutableByContent(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    file.close();
    // A file that starts with neither header is left alone, and that counts as success.
    if (!head.startsWith("\x7f"
                         "ELF")
        && !head.startsWith("#!"))
        return true;
    struct stat st;
    const QByteArray path = QFile::encodeName(fileName);
    if (::stat(path.constData(), &st) != 0)
        return false;
    // Each read bit (0444) shifted onto its execute bit (0111).
    const mode_t mode = st.st_mode | ((st.st_mode & 0444) >> 2);
    // Example: 0644 gains 0111 and becomes 0755, while 0600 becomes 0700. When nothing changes,
    // chmod is skipped.
    return mode == st.st_mode || ::chmod(path.constData(), mode & 07777) == 0;
}

namespace {

bool TryLockFile(QFile &file, int operation)
{
    // LOCK_NB makes the call return at once instead of waiting for another holder. handle() is
    // only valid while the QFile is open.
    if (::flock(file.handle(), operation | LOCK_NB) == 0)
        return true;
    // A lock held elsewhere is reported as EBUSY; other errors keep flock's errno.
    if (errno == EWOULDBLOCK)
        SetLastOSError(EBUSY);
    return false;
}

} // namespace

bool TryLockFileShared(QFile &file)
{
    return TryLockFile(file, LOCK_SH);
}

bool TryLockFileExclusive(QFile &file)
{
    return TryLockFile(file, LOCK_EX);
}
