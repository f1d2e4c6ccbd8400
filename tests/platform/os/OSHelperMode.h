#pragma once

#include <QByteArray>
#include <QString>

// Child processes for the tests. The test executable doubles as a helper program: started with
// QOR_OS_TEST_HELPER in its environment it does one small job and exits before the tests run.

// A pipe whose write end a child process inherits (its number is writeFd()); the test keeps
// the read end. Closing the parent's write end after the start lets reads end when the child ends.
class ChildPipe
{
public:
    ChildPipe();
    ~ChildPipe();
    ChildPipe(const ChildPipe &) = delete;
    ChildPipe &operator=(const ChildPipe &) = delete;

    int writeFd() const { return FWrite; }
    int readFd() const { return FRead; }
    void closeWriteEnd();
    // Everything the children write until they all have closed the pipe, waiting at most timeoutMs.
    QByteArray readAll(int timeoutMs);
    // The next byte, waiting at most timeoutMs; -1 at the end or on timeout.
    int readByte(int timeoutMs);

private:
    int FRead = -1;
    int FWrite = -1;
};

// Starts this test executable as a process that takes the named mutex, reports '1' (taken) or
// '0' on the report pipe, and keeps it until it is killed or the lifeline's write end (which the
// test keeps) closes, so that it never outlives the test. Returns its pid.
qint64 StartMutexHolder(const QString &mutexName, ChildPipe &report, ChildPipe &lifeline);
