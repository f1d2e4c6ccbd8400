#pragma once

#include <QByteArray>
#include <QString>

// A block of memory that the processes of one user session share under a name: the product's
// named file mappings, through which a report's data is handed to the office macros. Blocks live
// in POSIX shared memory; the name space is that of the run-time folder (RuntimePath), the same
// as the named mutexes that guard the blocks, so that a redirected run-time folder is a separate
// session.
//
// A block lives while its creator holds it open: closing the object that created a block removes
// the name (views that others mapped stay valid), so a crashed or finished run leaves nothing
// behind for the next one to find. An object that opened an existing block leaves it in place.
//
// Writing and reading a block is not synchronised here: writers and readers agree on a NamedMutex.
// An object belongs to one thread at a time. Nothing here raises; failures return false (or null)
// with the reason in the last error (GetLastOSError), so that callers can put the system's text
// into their own messages.
class SharedMemory
{
public:
    SharedMemory() = default;
    // Unmaps and closes.
    ~SharedMemory();
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    // Creates a zero-filled block of `size` bytes under the name, or opens the block of that name
    // when one exists already (AlreadyExists() then tells so; a smaller existing block is enlarged
    // to `size`, its content kept). An empty name makes a block that only this object sees.
    bool Create(const QString &name, qsizetype size);
    // Opens the existing block of that name; false (ENOENT) when there is none.
    bool Open(const QString &name);
    // The block existed before Create.
    bool AlreadyExists() const { return FAlreadyExists; }
    bool IsOpen() const { return FFd >= 0; }
    const QString &Name() const { return FName; }
    // The block's current size in bytes; -1 when it is not open.
    qsizetype Size() const;

    // Maps the whole block writable; the view stays until Unmap or Close. Null on failure.
    void *Map();
    bool Unmap();
    // The mapped view, or null.
    void *Data() const { return FView; }

    // Unmaps the view and closes the handle; the block is removed when this object created it.
    // False when closing failed (the handle is gone anyway).
    bool Close();

    // A copy of the whole content of the block of that name, opened for the call; false when there
    // is no such block or it cannot be read.
    static bool Read(const QString &name, QByteArray &content);
    // The name under which the system keeps the block: a single path level that only holds
    // characters shm_open accepts, with the session and a hash of the exact name.
    static QByteArray SystemName(const QString &name);

private:
    bool openBlock(const QString &name, int flags);

    QString FName;
    QByteArray FSystemName;
    int FFd = -1;
    bool FOwner = false;
    bool FAlreadyExists = false;
    void *FView = nullptr;
    qsizetype FViewSize = 0;
};
