#pragma once

#include <QString>

// A mutex shared by the processes of this user under a name: the single-instance guard of the
// programs and the lock around data handed between processes. It is a lock file in the run-time
// folder (RuntimeFilePath) held with flock, so the kernel releases it when the holding process
// ends, however it ends. The lock files stay on disk; removing them would let two processes lock
// different files of the same name.
//
// Each object is one owner: two objects of the same name exclude each other also within one
// process, and re-acquiring through the same object is a no-op. An object belongs to one thread at
// a time. Nothing here raises; failures return false with the reason in the last error.
class NamedMutex
{
public:
    explicit NamedMutex(QString name);
    // Releases the mutex when this object holds it.
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Opens the mutex (its lock file, with the folder) without taking it, so that a failure to
    // make it shows before the first wait. Acquiring does this itself when needed.
    bool Create();
    // Takes the mutex if nobody holds it; false (EWOULDBLOCK) when another owner does.
    bool TryAcquire();
    // Waits up to timeoutMs milliseconds (negative: without limit) for the mutex.
    bool Acquire(int timeoutMs);
    void Release();
    bool IsHeld() const { return FHeld; }

    const QString &Name() const { return FName; }
    QString LockFilePath() const;

    // True when some owner (in this or another process) holds the mutex of that name.
    static bool Exists(const QString &name);

private:
    bool lock(bool wait);

    QString FName;
    int FFd = -1;
    bool FHeld = false;
};
