#pragma once

#include "platform/core/Exception.h"
#include "platform/platform_export.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

// The platform's streams: TStream, the abstract sequence of bytes with a position, and its two
// stores, TMemoryStream (bytes in memory) and TFileStream (a file on disk).
//
// Positions and sizes are 64-bit byte counts. Seek returns the new position; a memory stream
// accepts any position (reading beyond the end gives nothing, writing beyond it fills the gap
// with zeros), a file stream returns -1 when the system refuses the position.
//
// Errors: ReadBuffer and WriteBuffer raise EReadError "Stream read error" and EWriteError
// "Stream write error" when fewer bytes than asked could be moved; a file that cannot be
// created or opened raises EFCreateError "Cannot create file "%s". %s" or EFOpenError
// "Cannot open file "%s". %s" with the system's reason.
//
// Threads: a stream belongs to one thread at a time.

// Where a seek counts from.
enum TSeekOrigin { soBeginning, soCurrent, soEnd };
// The older word forms of the origins, as callers of the 32-bit Seek pass them.
constexpr TSeekOrigin soFromBeginning = soBeginning;
constexpr TSeekOrigin soFromCurrent = soCurrent;
constexpr TSeekOrigin soFromEnd = soEnd;

class PLATFORM_EXPORT TStream
{
public:
    TStream() = default;
    virtual ~TStream();
    TStream(const TStream &) = delete;
    TStream &operator=(const TStream &) = delete;

    // Moves up to count bytes; returns how many were moved (0 at the end).
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t value) { Seek(value, soBeginning); }
    // The size found by seeking to the end and back; stores override it with what they know.
    virtual int64_t Size();
    // Streams without a size of their own ignore it.
    virtual void SetSize(int64_t newSize);

    // Read and Write that raise EReadError / EWriteError unless every byte was moved.
    void ReadBuffer(void *buffer, int64_t count);
    void WriteBuffer(const void *buffer, int64_t count);
    void WriteBuffer(const QByteArray &bytes) { WriteBuffer(bytes.constData(), bytes.size()); }

    // Copies count bytes of source from its position, or with count 0 the whole of source from
    // its start; returns the number of bytes copied. Raises EReadError when source ends early.
    int64_t CopyFrom(TStream &source, int64_t count);
};

class PLATFORM_EXPORT TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray bytes);

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FData.size(); }
    // Cuts or extends (with zeros) the data; the position stays unless it was beyond the new end.
    void SetSize(int64_t newSize) override;

    // Empties the stream and sets the position to 0.
    void Clear();
    const QByteArray &Bytes() const { return FData; }
    const char *Memory() const { return FData.constData(); }
    char *Memory() { return FData.data(); }

    // Replaces the content by the whole of another stream (from its start) or of a file; the
    // position is then 0.
    void LoadFromStream(TStream &stream);
    void LoadFromFile(const QString &fileName);
    // Writes the whole content to the other stream at its position, or into a new file.
    void SaveToStream(TStream &stream) const;
    void SaveToFile(const QString &fileName) const;

private:
    QByteArray FData;
    int64_t FPosition = 0;
};

// How a file stream opens its file: fmCreate creates it (emptying an existing file), the others
// open an existing file for reading, writing or both. The share flags are accepted for the
// callers' sake; this system has no mandatory file locks.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

class PLATFORM_EXPORT TFileStream : public TStream
{
public:
    // "\" in the name separates levels like "/".
    TFileStream(const QString &fileName, unsigned mode);
    ~TFileStream() override;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FFile.size(); }
    // Raises EStreamError with the system's reason when the file cannot be resized.
    void SetSize(int64_t newSize) override;

    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
    QFile FFile;
    bool FCanRead = true;
};
