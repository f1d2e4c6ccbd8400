/*
 * Implements the byte streams declared in the header. TStream builds Size, ReadBuffer, WriteBuffer
 * and CopyFrom only on the virtual Read, Write and Seek, so a store supplies just those three.
 * TMemoryStream keeps a QByteArray with a separate position that may point past the end, and moves
 * whole contents to and from files through TFileStream. TFileStream wraps an unbuffered QFile
 * opened according to the fm mode bits.
 */
#include "platform/streams/Streams.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <cstring>

TStream::~TStream() = default;

int64_t TStream::Size()
{
    // Remembers the position so the probe to the end can be undone; e.g. at 10 in a 40-byte stream
    // it returns 40 and leaves the position at 10.
    const int64_t position = Seek(0, soCurrent);
    const int64_t result = Seek(0, soEnd);
    Seek(position, soBeginning);
    return result;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void *buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

int64_t TStream::CopyFrom(TStream &source, int64_t count)
{
    // Count 0 means the whole source, so the source is rewound and sized; an empty source copies
    // nothing and returns 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t chunk = 64 * 1024;
    // One buffer of at most 64 KiB is reused for every chunk; e.g. 150000 bytes go as 65536, 65536
    // and 18928.
    QByteArray buffer(qsizetype(std::min(count, chunk)), Qt::Uninitialized);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(count - done, chunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.constData(), n);
        done += n;
    }
    return done;
}

// ---- TMemoryStream ----

TMemoryStream::TMemoryStream(QByteArray bytes)
    : FData(std::move(bytes))
{}

int64_t TMemoryStream::Read(void *buffer, int64_t count)
{
    if (FPosition < 0 || count <= 0 || FPosition >= FData.size())
        return 0;
    const int64_t n = std::min<int64_t>(count, FData.size() - FPosition);
    std::memcpy(buffer, FData.constData() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    // Writing past the end grows the array with zero bytes, so the gap reads back as zeros; e.g.
    // size 4, position 10 and 3 bytes give size 13 with bytes 4..9 zero.
    const int64_t end = FPosition + count;
    if (end > FData.size())
        FData.resize(qsizetype(end), '\0');
    std::memcpy(FData.data() + FPosition, buffer, size_t(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning:
        FPosition = offset;
        break;
    case soCurrent:
        FPosition += offset;
        break;
    case soEnd:
        FPosition = FData.size() + offset;
        break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    FData.resize(qsizetype(std::max<int64_t>(newSize, 0)), '\0');
    FPosition = std::min<int64_t>(FPosition, FData.size());
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &stream)
{
    // Exactly Size bytes are read before FData is replaced, so a source that delivers fewer raises
    // EReadError and leaves this stream's content unchanged.
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    stream.ReadBuffer(data.data(), size);
    FData = std::move(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const QString &fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream &stream) const
{
    stream.WriteBuffer(FData);
}

void TMemoryStream::SaveToFile(const QString &fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const QString &fileName, unsigned mode)
    : FFileName(fileName)
    , FFile(ToNativePath(fileName))
{
    // Every bit of fmCreate must be set, so a mode made only of access and share flags never
    // counts as create.
    if ((mode & fmCreate) == fmCreate) {
        if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                        .arg(ToNativePath(fileName), FFile.errorString()));
        return;
    }
    // Qt truncates a file opened for writing alone, so a file opened for writing is opened for
    // both and its reads refused here.
    const unsigned access = mode & 3;
    // Only the low two bits select access; share flags above them are ignored. A write-only stream
    // refuses reads, so its Read returns 0.
    FCanRead = access != fmOpenWrite;
    const QIODevice::OpenMode openMode = access == fmOpenRead
                                                 ? QIODevice::ReadOnly
                                                 : QIODevice::ReadWrite | QIODevice::ExistingOnly;
    if (!FFile.open(openMode | QIODevice::Unbuffered))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                                  .arg(ToNativePath(fileName), FFile.errorString()));
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    if (count <= 0 || !FCanRead)
        return 0;
    // QFile::read gives -1 on error; clamping to 0 turns it into a short read, which ReadBuffer
    // then raises.
    return std::max<int64_t>(FFile.read(static_cast<char *>(buffer), count), 0);
}

int64_t TFileStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0 || !FFile.isWritable())
        return 0;
    return std::max<int64_t>(FFile.write(static_cast<const char *>(buffer), count), 0);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // QFile::seek takes only absolute positions, so the target is computed here; e.g. offset -4
    // from the end of a 100-byte file seeks to 96. A negative target is refused before QFile sees
    // it.
    int64_t target = offset;
    if (origin == soCurrent)
        target += FFile.pos();
    else if (origin == soEnd)
        target += FFile.size();
    if (target < 0 || !FFile.seek(target))
        return -1;
    return target;
}

void TFileStream::SetSize(int64_t newSize)
{
    if (!FFile.resize(newSize))
        throw EStreamError(FFile.errorString());
}
