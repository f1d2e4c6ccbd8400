/*
 * Implements SharedMemory on POSIX shared memory. SystemName turns a name into an shm_open name,
 * and openBlock opens it and refuses blocks of other users. Create makes or joins a block and
 * grows it with ftruncate. Map, Unmap and Close manage one shared view and the descriptor. Only
 * the object that created a named block unlinks it. An empty name gives an anonymous memfd that
 * has no name to unlink.
 */
#include "platform/os/SharedMemory.h"

#include "platform/os/OSError.h"
#include "platform/os/SpecialFolders.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
QByteArray hash8(const QByteArray &bytes)
{
    // The first eight hex digits of the SHA-1 of the bytes.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(8);
}

bool closeFd(int fd)
{
    // After EINTR the descriptor is already released on Linux; retrying could close another one.
    return ::close(fd) == 0 || errno == EINTR;
}
} // namespace

QByteArray SharedMemory::SystemName(const QString &name)
{
    // Readable enough to find in /dev/shm, bounded well below the name limit of 255 bytes.
    constexpr qsizetype maxReadable = 64;
    QByteArray safe;
    for (const QChar c : name.left(maxReadable)) {
        const bool keep = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-')
                          || c == QLatin1Char('_') || c == QLatin1Char('.');
        safe += keep ? char(c.unicode()) : '_';
    }
    // For "Report 1" this gives "/qor.<folder hash>.Report_1.<name hash>". The folder hash
    // separates run-time folders, and the name hash keeps "a b" and "a_b" apart.
    return "/qor." + hash8(RuntimePath().toUtf8()) + '.' + safe + '.' + hash8(name.toUtf8());
}

SharedMemory::~SharedMemory()
{
    Close();
}

bool SharedMemory::openBlock(const QString &name, int flags)
{
    Close();
    FName = name;
    FSystemName = SystemName(name);
    // Mode 0600 applies only when the block is made here; an existing block keeps its own mode and
    // owner, hence the check below.
    const int fd = ::shm_open(FSystemName.constData(), flags | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A block of this user's name that someone else made could be read by them: refuse it.
    struct stat info;
    const int problem = ::fstat(fd, &info) != 0 ? errno : info.st_uid != ::geteuid() ? EACCES : 0;
    if (problem != 0) {
        ::close(fd);
        SetLastOSError(problem);
        return false;
    }
    FFd = fd;
    return true;
}

bool SharedMemory::Create(const QString &name, qsizetype size)
{
    if (name.isEmpty()) {
        Close();
        FName.clear();
        FSystemName.clear();
        FFd = ::memfd_create("qor-block", MFD_CLOEXEC);
        if (FFd < 0)
            return false;
    } else if (openBlock(name, O_CREAT | O_EXCL)) {
        FOwner = true;
    } else if (errno != EEXIST || !openBlock(name, 0)) {
        return false;
    } else {
        FAlreadyExists = true;
    }
    // The block only ever grows here: a new block of size 0 is zero-filled up to size, and a
    // larger existing block keeps its size.
    if (Size() < size && ::ftruncate(FFd, off_t(size)) != 0) {
        const int saved = errno;
        // Close would overwrite errno, so the ftruncate error is saved; for a new block Close also
        // removes the name.
        Close();
        SetLastOSError(saved);
        return false;
    }
    return true;
}

bool SharedMemory::Open(const QString &name)
{
    return openBlock(name, 0);
}

qsizetype SharedMemory::Size() const
{
    struct stat info;
    if (FFd < 0 || ::fstat(FFd, &info) != 0)
        return -1;
    return qsizetype(info.st_size);
}

void *SharedMemory::Map()
{
    if (FView)
        return FView;
    if (FFd < 0) {
        SetLastOSError(EBADF);
        return nullptr;
    }
    // The view covers the size at mapping time; growth by another process shows only after Unmap
    // and Map.
    const qsizetype size = Size();
    if (size <= 0) {
        // An empty block has nothing to map; mmap would refuse it with a less telling reason.
        SetLastOSError(size == 0 ? EINVAL : errno);
        return nullptr;
    }
    void *view = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
    if (view == MAP_FAILED)
        return nullptr;
    FView = view;
    FViewSize = size;
    return FView;
}

bool SharedMemory::Unmap()
{
    if (!FView)
        return true;
    const bool done = ::munmap(FView, size_t(FViewSize)) == 0;
    FView = nullptr;
    FViewSize = 0;
    return done;
}

bool SharedMemory::Close()
{
    bool done = Unmap();
    if (FFd >= 0) {
        if (FOwner)
            ::shm_unlink(FSystemName.constData());
        // The descriptor is cleared before close, so a failing close never leaves it to be closed
        // a second time.
        done = closeFd(std::exchange(FFd, -1)) && done;
    }
    FOwner = false;
    FAlreadyExists = false;
    return done;
}

bool SharedMemory::Read(const QString &name, QByteArray &content)
{
    SharedMemory block;
    if (!block.Open(name))
        return false;
    const qsizetype size = block.Size();
    // An empty block cannot be mapped, so it reads as empty content.
    if (size == 0) {
        content.clear();
        return true;
    }
    const void *view = block.Map();
    if (!view)
        return false;
    content = QByteArray(static_cast<const char *>(view), size);
    return true;
}
