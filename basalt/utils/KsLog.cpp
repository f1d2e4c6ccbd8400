#include "basalt/utils/KsLog.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Variant.h"
#include "platform/gui/Application.h"
#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "platform/os/Process.h"
#include "platform/text/Encodings.h"

#include <QCoreApplication>

namespace {

TResourceString SCannotCreateFile("Не удалось создать файл %s.\rПричина: %s");
TResourceString SCannotChangeActive("Нельзя изменить свойство Active в режиме выполнения");
TResourceString SApplicationStarted("Приложение запущено %s в %s");
TResourceString SApplicationFinished("Приложение завершено %s в %s");
TResourceString SFileNotOpen("File not open");

const QString kSeparatorLine(69, QLatin1Char('-'));

// The folder with a trailing separator when not empty.
QString CheckPath(const QString &path)
{
    if (path.isEmpty() || IsPathDelimiter(path.back()))
        return path;
    return path + QLatin1Char('\\');
}

QString StartEndLine(const TResourceString &text)
{
    const TDateTime now = Now();
    return Format(text,
                  {FormatDateTime(QStringLiteral("dd.mm.yyyy"), now),
                   FormatDateTime(QStringLiteral("hh:mm:ss"), now)});
}

// A log holds an exclusive lock on its open file, so that a second log (of this process or
// another) neither truncates nor interleaves with it. An existing file that cannot be locked for
// shared reading is therefore in use by another log.
bool IsInUse(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return !TryLockFileShared(file);
}

} // namespace

// The log's entry in the application's handler chain. A log destroyed while a later log still
// calls it stays in the chain as a pass-through to the handler it replaced.
struct TKsLog::THandlerLink
{
    TKsLog *Log;
    TApplication::TExceptionEvent Previous;
};

// The callable installed as TApplication::OnException: a named type, so that a log can tell
// whether the application's handler is still its own.
struct TKsLog::THandlerCall
{
    std::shared_ptr<THandlerLink> Link;

    void operator()(const std::exception &e) const
    {
        if (Link->Log)
            Link->Log->AppException(e);
        else if (Link->Previous)
            Link->Previous(e);
        else
            Application().ShowException(e);
    }
};

TKsLog::TKsLog(QObject *AOwner)
    : QObject(AOwner)
{
    // A program without an application object has no handler to hook.
    if (QCoreApplication::instance()) {
        TApplication &application = Application();
        FSaveOldOnException = std::make_shared<THandlerLink>(
                THandlerLink{this, std::move(application.OnException)});
        application.OnException = THandlerCall{FSaveOldOnException};
    }
}

TKsLog::~TKsLog()
{
    if (FFileIsOpen) {
        try {
            Write(StartEndLine(SApplicationFinished));
        } catch (const std::exception &) {
            // The end line is a courtesy; the lines before it are flushed by the close.
        }
        FLogFile.close();
        FFileIsOpen = false;
    }
    // The application object goes with the QApplication; a log that outlives it has no chain left.
    if (FSaveOldOnException && QCoreApplication::instance()) {
        TApplication &application = Application();
        const auto *installed = application.OnException.target<THandlerCall>();
        if (installed && installed->Link == FSaveOldOnException)
            application.OnException = std::move(FSaveOldOnException->Previous);
        else
            FSaveOldOnException->Log = nullptr;
    }
}

void TKsLog::Loaded()
{
    if (FActive && !FFileIsOpen)
        CreateFile();
}

void TKsLog::SetPath(const QString &Value)
{
    if (Value == FPath)
        return;
    FPath = CheckPath(Value);
    FSaveWithApp = false;
}

void TKsLog::SetSaveWithApp(bool Value)
{
    FSaveWithApp = Value;
    if (Value)
        FPath.clear();
}

void TKsLog::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    if (FFileIsOpen)
        throw Exception(SCannotChangeActive);
    FActive = Value;
}

QString TKsLog::LogFileName()
{
    if (FSaveWithApp)
        FPath = IncludeTrailingPathDelimiter(ExecutableDir());
    return FPath + FFileName;
}

void TKsLog::CreateFile()
{
    QString fileName = LogFileName();
    if (FileExists(fileName) && IsInUse(ToNativePath(fileName))) {
        if (FOnFileInUse)
            FOnFileInUse(this);
        fileName = LogFileName();
    }
    const bool existed = FileExists(fileName);
    const auto fail = [&](const QString &reason) {
        FLogFile.close();
        throw Exception(Format(SCannotCreateFile, {ToNativePath(fileName), reason}));
    };

    // Opened without truncation: a file another log holds must be left as it is.
    FLogFile.setFileName(ToNativePath(fileName));
    if (!FLogFile.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(FLogFile.errorString());
    if (!TryLockFileExclusive(FLogFile))
        fail(SysErrorMessage(GetLastOSError()));
    if (FWriteMode == lgAppend) {
        if (existed)
            WriteRaw(kSeparatorLine);
    } else if (!FLogFile.resize(0)) {
        fail(FLogFile.errorString());
    }
    FFileIsOpen = true;
    Write(StartEndLine(SApplicationStarted));
}

void TKsLog::WriteRaw(const QString &Line)
{
    const QByteArray bytes = EncodeText(QString(Line + QStringLiteral("\r\n")), TEncoding::Locale);
    if (FLogFile.write(bytes) != bytes.size())
        throw EInOutError(FLogFile.errorString());
}

void TKsLog::Write(const QString &Value)
{
    if (!FFileIsOpen && FActive)
        CreateFile();
    if (!FFileIsOpen)
        throw EInOutError(SFileNotOpen);
    if (FSaveDateTime)
        WriteRaw(FormatDateTime(QStringLiteral("dd.mm.yy hh:mm:ss"), Now()) + QLatin1Char(' ')
                 + Value);
    else
        WriteRaw(Value);
}

void TKsLog::Write(int Value)
{
    Write(IntToStr(Value));
}

void TKsLog::WriteFmt(const QString &FormatStr, std::initializer_list<Variant> Args)
{
    Write(Format(FormatStr, Args));
}

void TKsLog::WriteFmt(const QString &FormatStr, const std::vector<Variant> &Args)
{
    Write(Format(FormatStr, Args));
}

void TKsLog::Flush()
{
    if (FFileIsOpen && !FLogFile.flush())
        throw EInOutError(FLogFile.errorString());
}

void TKsLog::AppException(const std::exception &E)
{
    if (FSaveExceptions && FFileIsOpen) {
        const auto *exception = dynamic_cast<const Exception *>(&E);
        try {
            Write(exception ? exception->Message() : QString::fromUtf8(E.what()));
        } catch (const std::exception &) {
            // A log that cannot be written must not keep the exception from being reported.
        }
    }
    if (FSaveOldOnException && FSaveOldOnException->Previous)
        FSaveOldOnException->Previous(E);
    else
        Application().ShowException(E);
}
