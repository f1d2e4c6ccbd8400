#pragma once

#include "basalt/basalt_export.h"
#include "platform/streams/Streams.h"

#include <memory>

// Streams over another stream (the target): a plain adapter, and buffered input and output
// streams that move the target's bytes in windows of BufferSize bytes, for callers that read or
// write many small pieces.
//
// Ownership: a stream made from a reference leaves the target to the caller, who keeps it alive
// longer than the adapter; one made from a std::unique_ptr owns the target and frees it when it
// is destroyed (after the output stream's last flush).
//
// Threads: one thread at a time, like the target.

// Passes every operation to the target.
class BASALT_EXPORT TStreamAdapter : public TStream
{
public:
    explicit TStreamAdapter(TStream &stream);
    explicit TStreamAdapter(std::unique_ptr<TStream> stream);
    ~TStreamAdapter() override;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

protected:
    TStream &FStream;

private:
    std::unique_ptr<TStream> FOwnedStream; // set when the adapter owns FStream
};

// Reads the target one window at a time. The window is the next BufferSize bytes of the target
// from where the previous window ended; Read serves from it and fetches the next window when it
// is used up. A seek to a position inside the window (from the beginning or from the current
// position) moves inside it; any other seek moves the target and drops the window.
// Write raises EStreamError "Can't write to buffered input stream.".
class BASALT_EXPORT TBufferedInputStream : public TStreamAdapter
{
public:
    // bufSize must be positive (EArgumentException otherwise).
    TBufferedInputStream(TStream &stream, int bufSize);
    TBufferedInputStream(std::unique_ptr<TStream> stream, int bufSize);
    ~TBufferedInputStream() override;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Applies from the next window on.
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int value);

private:
    void DropWindow();

    TMemoryStream FWindow;
    int64_t FWinSize = 0;        // bytes in the window
    int64_t FWinPosition = 0;    // read position inside the window
    int FBufferSize;             // size of the next window to fetch
    int64_t FWindowPosition = 0; // the window's first byte in the target
};

// Collects written bytes and passes them to the target once more than BufferSize bytes are
// pending, on Flush, and when destroyed. Read raises EStreamError "Can't read from buffered
// output stream.", Seek (and so Position and Size) "Can't seek on buffered output stream.",
// SetSize "Can't set size of buffered output stream.".
//
// The destructor cannot report a target that refuses the last bytes: callers that need to know
// call Flush first, which raises the target's write error.
class BASALT_EXPORT TBufferedOutputStream : public TStreamAdapter
{
public:
    // bufSize must be positive (EArgumentException otherwise).
    TBufferedOutputStream(TStream &stream, int bufSize);
    TBufferedOutputStream(std::unique_ptr<TStream> stream, int bufSize);
    ~TBufferedOutputStream() override;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

    // Writes the pending bytes to the target (EWriteError when it takes fewer) and empties them.
    void Flush();

    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int value);

private:
    TMemoryStream FWindow; // pending bytes
    int FBufferSize;
};
