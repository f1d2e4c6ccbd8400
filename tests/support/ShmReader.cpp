// A second process for the tests of named shared memory: opens a block by its name, waits for the
// named mutex that guards it (when one is named), and prints the block's bytes as hex on standard
// output. Exit status 2 when the block cannot be read, 3 when the mutex was not obtained in time.
//
// qor_shm_reader BLOCK [MUTEX [TIMEOUT_MS]]

#include "platform/os/NamedMutex.h"
#include "platform/os/OSError.h"
#include "platform/os/SharedMemory.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qor_shm_reader BLOCK [MUTEX [TIMEOUT_MS]]\n");
        return 1;
    }
    const QString mutexName = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    NamedMutex mutex(mutexName);
    if (!mutexName.isEmpty() && !mutex.Acquire(argc > 3 ? std::atoi(argv[3]) : 10000)) {
        std::fprintf(stderr, "mutex: %s\n", qPrintable(SysErrorMessage(GetLastOSError())));
        return 3;
    }
    QByteArray content;
    if (!SharedMemory::Read(QString::fromUtf8(argv[1]), content)) {
        std::fprintf(stderr, "block: %s\n", qPrintable(SysErrorMessage(GetLastOSError())));
        return 2;
    }
    std::printf("%s\n", content.toHex().constData());
    return 0;
}
