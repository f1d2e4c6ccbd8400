/*
 * Implements the report worker thread and the hand-over helpers it shares with other code: a named
 * mutex, creating a block, writing through a mapped view, and closing, each turning a failure into
 * an Exception with the system's error text. CreateMapFile builds the names from the prefix and
 * document name, waits on the mutex, encodes the data, then creates and fills the block;
 * CloseMapFile closes it under the same mutex. run calls the procedure once and shows any escaping
 * exception on the main thread, and the destructor waits for run while keeping main-thread events
 * going.
 */
#include "basalt/utils/KsReportThread.h"

#include "basalt/utils/KsReportThread_p.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/gui/MessageBox.h"
#include "platform/os/OSError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtEndian>

#include <cstring>

void RaiseHandOverError(const char *format)
{
    // Must run right after the failing call, so that the last OS error is still the one from that
    // call.
    throw Exception(Format(QString::fromLatin1(format), {SysErrorMessage(GetLastOSError())}));
}

THandOverMutex::THandOverMutex(const QString &name)
    : FMutex(name)
{
    // With an empty name nothing is created, and Wait then returns at once.
    if (!name.isEmpty() && !FMutex.Create())
        RaiseHandOverError("Could not create mutex: %s");
}

void THandOverMutex::Wait()
{
    // -1 asks Acquire to wait without a time limit.
    if (!FMutex.Name().isEmpty() && !FMutex.Acquire(-1))
        RaiseLastOSError();
}

void CreateHandOverBlock(SharedMemory &block, const QString &name, qsizetype size)
{
    if (!block.Create(name, size))
        RaiseHandOverError("Could not create file-mapping object: %s");
}

void WriteHandOverBlock(SharedMemory &block,
                        std::initializer_list<std::pair<qsizetype, QByteArray>> parts)
{
    auto *view = static_cast<char *>(block.Map());
    if (!view)
        RaiseHandOverError("Could not create view of file-mapping object: %s");
    // Offsets and sizes are not checked against the block; each part must fit inside the size the
    // block was made with.
    for (const auto &[offset, bytes] : parts)
        std::memcpy(view + offset, bytes.constData(), size_t(bytes.size()));
    if (!block.Unmap())
        RaiseHandOverError("Could not unmap view of file-mapping object: %s");
}

void CloseHandOverBlock(SharedMemory &block)
{
    if (!block.Close())
        RaiseHandOverError("Could not close HC handle: %s");
}

namespace {
QByteArray utf16LEWithZero(const QString &text)
{
    // Example: "ab" gives 6 bytes, 61 00 62 00 00 00; the extra two zero bytes are the terminating
    // character.
    QByteArray bytes(2 * (text.size() + 1), '\0');
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// The message box of a failed run. Message boxes belong to the main thread, so a worker hands it
// over there and waits until the user has closed it, as the run's own box would block the run.
void showReportError(const QString &message)
{
    const auto show = [message] {
        MessageBox(message, QStringLiteral("Report error"), MB_OK | MB_ICONERROR);
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        qWarning("Report error: %s", qUtf8Printable(message));
    else if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}
} // namespace

TKsReportThread::TKsReportThread(bool ACreateSuspended,
                                 const QString &AData,
                                 const QString &prefix,
                                 TThreadProc AThreadProc,
                                 QObject *owner)
    : QThread(owner)
    , FThreadProc(std::move(AThreadProc))
    , FData(AData)
    , FPrefix(prefix)
{
    // Started here, so the procedure may run before the creator's next statement.
    if (!ACreateSuspended)
        start();
}

TKsReportThread::~TKsReportThread()
{
    // A failing run waits on the main thread for its message box: keep that thread's events going
    // while waiting here, or neither side would ever finish.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        wait();
        return;
    }
    // Waits in 20 ms slices and runs pending events between them, so a queued message box from run
    // can be shown and closed.
    while (!wait(QDeadlineTimer(20)))
        QCoreApplication::processEvents();
}

void TKsReportThread::run()
{
    // A Terminate before the thread starts skips the procedure entirely.
    if (!FTerminated) {
        try {
            FThreadProc(this);
        } catch (const Exception &e) {
            showReportError(e.Message());
        } catch (const std::exception &e) {
            showReportError(QString::fromLocal8Bit(e.what()));
        }
    }
    // Set whether the procedure returned or raised, so Terminated reports that the run has ended.
    FTerminated = true;
}

void TKsReportThread::CreateMapFile(const QString &ADocName)
{
    FDocumentName = ADocName;
    // Without both a prefix and data, the names keep their earlier values, which are empty on a
    // first call, so the block and mutex are unnamed.
    if (!FPrefix.isEmpty() && !FData.isEmpty()) {
        FMapFileName = FPrefix + QLatin1String("Map#") + FDocumentName;
        FMutexName = FPrefix + QLatin1String("Mutex#") + FDocumentName;
    }
    THandOverMutex mutex(FMutexName);
    mutex.Wait();
    const QByteArray content = utf16LEWithZero(FData);
    CreateHandOverBlock(FMapFile, FMapFileName, content.size());
    // When a block with this name already exists, its handle is closed and the block is created
    // once more before it is written.
    if (FMapFile.AlreadyExists()) {
        CloseHandOverBlock(FMapFile);
        CreateHandOverBlock(FMapFile, FMapFileName, content.size());
    }
    WriteHandOverBlock(FMapFile, {{0, content}});
}

void TKsReportThread::CloseMapFile()
{
    THandOverMutex mutex(FMutexName);
    mutex.Wait();
    CloseHandOverBlock(FMapFile);
}
