#pragma once

#include "basalt/basalt_export.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class Variant;

enum TWriteMode {
    lgReWrite, // a new file each run
    lgAppend,  // append to the file, after a separator line
};

// A plain-text log file of the program: one line per Write, each stamped with the date and time,
// plus the message of every exception that reaches the application's exception handler.
//
// The file lies in the program's folder (SaveWithApp) or in Path, and is opened on Loaded or on
// the first Write while Active; it stays open, and locked against other logs, until the object is
// destroyed. Lines end with CR LF and are written in the locale's encoding; they reach the disk
// when the buffer fills, on Flush and on destruction.
//
// While it lives, the log is the application's exception handler (TApplication::OnException): it
// writes the message, then hands the exception on to the handler it replaced, or to the
// application's standard report when there was none. Logs made one after the other chain this
// way; each takes itself out of the chain when destroyed.
//
// Main thread only. Raises Exception when the file cannot be opened, EInOutError when a line
// cannot be written.
class BASALT_EXPORT TKsLog : public QObject
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit TKsLog(QObject *AOwner = nullptr);
    ~TKsLog() override;

    // Call once the properties are set: opens the file when Active.
    void Loaded();

    // Writes one line, opening the file first when it is closed and the log is Active. Raises
    // EInOutError "File not open" when it is closed and not Active.
    void Write(const QString &Value);
    void Write(int Value);
    // Writes Format(FormatStr, Args) (Conversions.h) as one line.
    void WriteFmt(const QString &FormatStr, std::initializer_list<Variant> Args);
    void WriteFmt(const QString &FormatStr, const std::vector<Variant> &Args);
    // Hands the buffered lines to the system.
    void Flush();

    // The application exception handler the log installs; see the class comment.
    void AppException(const std::exception &E);

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    // A different value gets a trailing "\" when it has no separator at its end, and turns
    // SaveWithApp off.
    QString Path() const { return FPath; }
    void SetPath(const QString &Value);
    // True (the default): the log lies in the program's folder; setting it to true empties Path.
    bool SaveWithApp() const { return FSaveWithApp; }
    void SetSaveWithApp(bool Value);
    TWriteMode WriteMode() const { return FWriteMode; }
    void SetWriteMode(TWriteMode Value) { FWriteMode = Value; }
    bool SaveDateTime() const { return FSaveDateTime; }
    void SetSaveDateTime(bool Value) { FSaveDateTime = Value; }
    // May change only while the file is closed: raises Exception otherwise.
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool SaveExceptions() const { return FSaveExceptions; }
    void SetSaveExceptions(bool Value) { FSaveExceptions = Value; }
    // Called when the existing log file is held by another log (of this or another process),
    // before the log tries to open it all the same. The handler may choose another FileName or
    // Path; the log then opens that one.
    void SetOnFileInUse(TNotifyEvent Value) { FOnFileInUse = std::move(Value); }

    bool FileIsOpen() const { return FFileIsOpen; }

private:
    struct THandlerLink;
    struct THandlerCall;

    QString LogFileName();
    void CreateFile();
    void WriteRaw(const QString &Line);

    QString FPath;
    QString FFileName;
    TWriteMode FWriteMode = lgReWrite;
    QFile FLogFile;
    bool FSaveWithApp = true;
    bool FActive = true;
    bool FFileIsOpen = false;
    bool FSaveDateTime = true;
    bool FSaveExceptions = true;
    // Our place in the application's handler chain, with the handler we replaced.
    std::shared_ptr<THandlerLink> FSaveOldOnException;
    TNotifyEvent FOnFileInUse;
};
