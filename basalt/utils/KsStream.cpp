/*
 * Stream adapters forward every call to a target stream that they either borrow or own. Buffered
 * input reads the target through a window of at most BufferSize bytes. Buffered output collects
 * writes in a window and passes them on once it grows past BufferSize. The input side tracks three
 * numbers: FWindowPosition, the target offset where the window starts; FWinSize, the bytes held in
 * the window; and FWinPosition, the reader's place inside it. The output side supports only Write
 * and Flush; its Read, Seek, Size and SetSize raise EStreamError.
 */
#include "basalt/utils/KsStream.h"

#include <QDebug>

#include <algorithm>

namespace {

// Zero and negative sizes are refused. Example: 0 raises "Invalid buffer size 0".
int CheckedBufferSize(int value)
{
    if (value <= 0)
        throw EArgumentException(QStringLiteral("Invalid buffer size %1").arg(value));
    return value;
}

} // namespace

// ---- TStreamAdapter ----

TStreamAdapter::TStreamAdapter(TStream &stream)
    : FStream(stream)
{}

// The adapter keeps the stream alive through FOwnedStream and uses it through FStream, just as it
// uses a borrowed one.
TStreamAdapter::TStreamAdapter(std::unique_ptr<TStream> stream)
    : FStream(*stream)
    , FOwnedStream(std::move(stream))
{}

TStreamAdapter::~TStreamAdapter() = default;

int64_t TStreamAdapter::Read(void *buffer, int64_t count)
{
    return FStream.Read(buffer, count);
}

int64_t TStreamAdapter::Write(const void *buffer, int64_t count)
{
    return FStream.Write(buffer, count);
}

int64_t TStreamAdapter::Seek(int64_t offset, TSeekOrigin origin)
{
    return FStream.Seek(offset, origin);
}

int64_t TStreamAdapter::Size()
{
    return FStream.Size();
}

void TStreamAdapter::SetSize(int64_t newSize)
{
    FStream.SetSize(newSize);
}

// ---- TBufferedInputStream ----

TBufferedInputStream::TBufferedInputStream(TStream &stream, int bufSize)
    : TStreamAdapter(stream)
    , FBufferSize(CheckedBufferSize(bufSize))
    , FWindowPosition(FStream.Position())
{}

TBufferedInputStream::TBufferedInputStream(std::unique_ptr<TStream> stream, int bufSize)
    : TStreamAdapter(std::move(stream))
    , FBufferSize(CheckedBufferSize(bufSize))
    , FWindowPosition(FStream.Position())
{}

TBufferedInputStream::~TBufferedInputStream() = default;

void TBufferedInputStream::SetBufferSize(int value)
{
    FBufferSize = CheckedBufferSize(value);
}

int64_t TBufferedInputStream::Read(void *buffer, int64_t count)
{
    auto *out = static_cast<char *>(buffer);
    int64_t delivered = 0;
    while (delivered < count) {
        // Example: buffer size 4, a 10-byte target at 0, Read of 6. The first pass refills a
        // 4-byte window and then delivers 4 bytes; the next pass refills 4 bytes from offset 4 and
        // delivers 2, leaving FWinPosition at 2.
        const int64_t taken = std::min(count - delivered, FWinSize - FWinPosition);
        if (taken > 0) {
            FWindow.SetPosition(FWinPosition);
            FWindow.ReadBuffer(out + delivered, taken);
            FWinPosition += taken;
            delivered += taken;
            continue;
        }
        // The window is used up: the next one starts where the target stands, which is where
        // this one ended.
        FWindowPosition = FStream.Position();
        const int64_t left = FStream.Size() - FWindowPosition;
        FWindow.Clear();
        FWinSize = 0;
        FWinPosition = 0;
        // At the end of the target, the loop stops and returns fewer bytes than count, possibly 0.
        if (left <= 0)
            break;
        FWindow.SetSize(std::min<int64_t>(FBufferSize, left));
        // A short read keeps the window at the number of bytes actually read.
        FWinSize = FStream.Read(FWindow.Memory(), FWindow.Size());
        if (FWinSize <= 0) {
            FWinSize = 0;
            break;
        }
    }
    return delivered;
}

int64_t TBufferedInputStream::Write(const void *, int64_t)
{
    throw EStreamError(QStringLiteral("Can't write to buffered input stream."));
}

int64_t TBufferedInputStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // The reader's position is the window's place in the target plus the place inside it; the
    // target itself stands at the window's end.
    int64_t target = offset;
    if (origin == soCurrent)
        target += FWindowPosition + FWinPosition;
    // Seeking inside the loaded window, or to its very end, moves only FWinPosition. Example:
    // window at 100 holding 50 bytes, reader at 130, Seek(-10, soCurrent) gives target 120, so
    // FWinPosition becomes 20 and 120 is returned.
    if (origin != soEnd && target >= FWindowPosition && target <= FWindowPosition + FWinSize) {
        FWinPosition = target - FWindowPosition;
        return target;
    }
    // Otherwise the target is moved to the absolute target (or relative to its end), and the
    // window is dropped so the next Read refills from there.
    const int64_t result = FStream.Seek(target, origin == soEnd ? soEnd : soBeginning);
    DropWindow();
    return result;
}

void TBufferedInputStream::DropWindow()
{
    FWindow.Clear();
    FWinSize = 0;
    FWinPosition = 0;
    // The next window starts wherever the target now stands.
    FWindowPosition = FStream.Position();
}

// ---- TBufferedOutputStream ----

TBufferedOutputStream::TBufferedOutputStream(TStream &stream, int bufSize)
    : TStreamAdapter(stream)
    , FBufferSize(CheckedBufferSize(bufSize))
{}

TBufferedOutputStream::TBufferedOutputStream(std::unique_ptr<TStream> stream, int bufSize)
    : TStreamAdapter(std::move(stream))
    , FBufferSize(CheckedBufferSize(bufSize))
{}

TBufferedOutputStream::~TBufferedOutputStream()
{
    // A destructor must not throw, so a failed last flush is only logged.
    try {
        Flush();
    } catch (const Exception &e) {
        qWarning().noquote() << "Buffered output stream lost its last bytes:" << e.Message();
    }
}

void TBufferedOutputStream::SetBufferSize(int value)
{
    FBufferSize = CheckedBufferSize(value);
}

int64_t TBufferedOutputStream::Read(void *, int64_t)
{
    throw EStreamError(QStringLiteral("Can't read from buffered output stream."));
}

int64_t TBufferedOutputStream::Write(const void *buffer, int64_t count)
{
    const int64_t written = FWindow.Write(buffer, count);
    // Bytes are flushed only once the window exceeds the buffer size. Example: size 4, writes of 3
    // and then 2 bytes; the second write brings the window to 5, and all 5 bytes go out together.
    if (FWindow.Size() > FBufferSize)
        Flush();
    return written;
}

int64_t TBufferedOutputStream::Seek(int64_t, TSeekOrigin)
{
    throw EStreamError(QStringLiteral("Can't seek on buffered output stream."));
}

int64_t TBufferedOutputStream::Size()
{
    // Goes through Seek and so always raises EStreamError.
    return Seek(0, soEnd);
}

void TBufferedOutputStream::SetSize(int64_t)
{
    throw EStreamError(QStringLiteral("Can't set size of buffered output stream."));
}

void TBufferedOutputStream::Flush()
{
    // The pending bytes are dropped whether or not the target takes them, so that a failed
    // flush is not repeated by the destructor.
    const QByteArray pending = FWindow.Bytes();
    FWindow.Clear();
    FStream.WriteBuffer(pending);
}
