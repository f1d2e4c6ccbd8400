#pragma once

#include "platform/os/NamedMutex.h"
#include "platform/os/SharedMemory.h"

#include <QString>

#include <initializer_list>
#include <utility>

// What the run's block and the process-wide hand-over block share: the named mutex that guards a
// block and the raising forms of the block operations.

// Raises Exception with the message, "%s" filled with the system's text for the last error.
[[noreturn]] void RaiseHandOverError(const char *format);

// The named mutex of a hand-over, made at once ("Could not create mutex: %s") and released when
// the object ends. An empty name stands for an unnamed mutex, which nobody else can wait for, so
// it holds nothing.
class THandOverMutex
{
public:
    explicit THandOverMutex(const QString &name);
    // Waits without time limit; a failed wait raises the system's error (EOSError).
    void Wait();

private:
    NamedMutex FMutex;
};

// Makes a block of `size` bytes under the name ("Could not create file-mapping object: %s") and
// keeps it open.
void CreateHandOverBlock(SharedMemory &block, const QString &name, qsizetype size);
// Writes each (offset, bytes) pair through one view of the block ("Could not create view of
// file-mapping object: %s", "Could not unmap view of file-mapping object: %s").
void WriteHandOverBlock(SharedMemory &block,
                        std::initializer_list<std::pair<qsizetype, QByteArray>> parts);
// Closes the block ("Could not close HC handle: %s").
void CloseHandOverBlock(SharedMemory &block);
