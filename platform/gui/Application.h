#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class QSocketNotifier;

// The application object of a program: its title, its message loop, the handler chain that reports
// exceptions reaching the top, and the end of the user's session. One per process, made by main
// after the QApplication it works over and destroyed before it; Application() reaches it.
//
// Main thread only. The end of the session (SIGTERM, SIGHUP, or the session manager asking the
// program to save its data) arrives on the main thread as the OnEndSession signal; a signal
// arriving through SIGTERM/SIGHUP then terminates the message loop. The object installs handlers
// for those two signals for its lifetime and puts the previous ones back when it is destroyed.
class TApplication : public QObject
{
    Q_OBJECT

public:
    // A handler of exceptions that reach the application. A module that installs one keeps the
    // handler it replaced and calls it (or ShowException when there was none), so handlers chain.
    using TExceptionEvent = std::function<void(const std::exception &)>;

    TApplication();
    ~TApplication() override;
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // The caption of the program's message boxes and its display name; the executable's name
    // until set.
    QString Title() const { return FTitle; }
    void SetTitle(const QString &title);

    // Handles the events waiting in the queue and returns.
    void ProcessMessages();

    // Ends the message loop (at once when it runs, else Run returns without starting it).
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // Runs the message loop until Terminate; returns the exit code. An exception that escapes an
    // event handler goes to HandleException and the loop goes on. (Qt warns about each one: code
    // that can fail in a slot should rather catch and call HandleException itself.)
    int Run();

    // Called for each exception that reaches the application, except the silent abort.
    TExceptionEvent OnException;

    // Reports an exception that reached the top: the silent abort is never reported; otherwise
    // OnException when set, else ShowException.
    void HandleException(const std::exception &e);
    // The standard report: an error message box with the exception's message, captioned with the
    // title.
    void ShowException(const std::exception &e);

    // A message box (see MessageBox.h) captioned with the title when `caption` is empty.
    int MessageBox(const QString &text, const QString &caption, unsigned flags);

signals:
    // The user's session is ending: save what must be saved. Emitted once per process.
    void OnEndSession();

private:
    void ReadSignalPipe();
    void EndSession(bool terminate);

    QString FTitle;
    bool FTerminated = false;
    bool FRunning = false;
    bool FSessionEnded = false;
    int FSignalPipe[2] = {-1, -1};
    QSocketNotifier *FSignalNotifier = nullptr;
};

// The process's application object. When main has not made one, the first call makes one owned by
// the running QApplication.
TApplication &Application();

// Shows the hourglass while it lives: `TCursorGuard busy;` around a long operation. Guards nest;
// each restores the cursor that was there before it. Main thread only.
class TCursorGuard
{
public:
    TCursorGuard();
    ~TCursorGuard();
    TCursorGuard(const TCursorGuard &) = delete;
    TCursorGuard &operator=(const TCursorGuard &) = delete;

private:
    bool FActive;
};
