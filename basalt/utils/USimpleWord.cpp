/*
 * Drives Word through automation to run one macro of a template library. The setters and
 * UseArguments fix the library folder, file and macro. RunMacro attaches to or starts Word,
 * installs the library as an add-in and runs the macro with the task text; afterwards it either
 * shows Word again or quits it. runReport keeps Word open and raises when the result begins with
 * the file-open marker, while executeVBAFunc quits a Word it started and raises only when the
 * whole result is that marker. fOldWord is set by each RunMacro call and read by its cleanup.
 */
#include "basalt/utils/USimpleWord.h"

#include "basalt/utils/OfficeAutomation_p.h"
#include "platform/com/ComActivation.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"

#include <QScopeGuard>

namespace {
// The marker a macro returns when it cannot open its template; runReport matches it as a prefix,
// executeVBAFunc only as the whole result.
const QString SFileOpenError = QStringLiteral("FILE_OPEN_ERROR");
const QString STemplateOpenError = QStringLiteral("Невозможно открыть шаблон \r\n");

// A Windows path with a drive, or a path from the root of this system's file tree.
bool IsAbsolute(const QString &path)
{
    // Example: "C:\Lib" and "/opt/lib" count as absolute; "\Lib", "Lib" and "C:Lib" do not.
    return path.contains(QLatin1String(":\\")) || path.startsWith(QLatin1Char('/'));
}

// Word with the library installed, attached to or started; `old` tells that it was running.
TOleObject WordWithLibrary(const QString &libFullName, bool &old)
{
    bool started = false;
    TOleObject word = AttachOrCreate(ProgIDToClassID(QStringLiteral("Word.Application")), started);
    // AttachOrCreate reports through `started` whether it had to start Word, so a Word that was
    // already running is never quit by RunMacro.
    old = !started;
    DropBrokenWordAddIns(word.get());
    // The library is added with Install set to true, so its macros can be run by name.
    OleCall(OleGetObject(word.get(), QStringLiteral("AddIns")).get(),
            QStringLiteral("Add"),
            {libFullName, true});
    return word;
}

void ShowWord(IDispatch *word, bool visible)
{
    OleSet(word, QStringLiteral("Visible"), visible);
    // ScreenUpdating follows Visible, so a hidden Word also stops redrawing while the macro runs.
    OleSet(word, QStringLiteral("ScreenUpdating"), visible);
}

} // namespace

TFramSimpleWord::TFramSimpleWord(QObject *AOwner)
    : QObject(AOwner)
{}

void TFramSimpleWord::SetLibPathName(const QString &Value)
{
    if (IsAbsolute(Value)) {
        fLibPathName = IncludeTrailingPathDelimiter(Value);
        return;
    }
    QString relative = Value;
    // Leading separators are stripped so that "\Templates" is appended to the program's folder
    // instead of being read as a rooted path.
    while (relative.startsWith(QLatin1Char('\\')) || relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    fLibPathName = IncludeTrailingPathDelimiter(ExtractFilePath(ExecutablePath()) + relative);
}

QString TFramSimpleWord::LibFullName() const
{
    return IsAbsolute(fLibName) ? fLibName : fLibPathName + fLibName;
}

void TFramSimpleWord::UseArguments(const QString &aLibPathName,
                                   const QString &aLibName,
                                   const QString &aMacroName)
{
    // Each empty argument leaves its stored value in place, so callers pass only what changes.
    if (!aLibPathName.isEmpty())
        SetLibPathName(aLibPathName);
    if (!aLibName.isEmpty())
        fLibName = aLibName;
    if (!aMacroName.isEmpty())
        fMacroName = aMacroName;
}

QString TFramSimpleWord::RunMacro(const QString &aTask, bool keepWord)
{
    // Declared first, so it is destroyed after `word` and the cleanup guard, both of which still
    // make calls.
    const TComScope com;
    const TOleObject word = WordWithLibrary(LibFullName(), fOldWord);
    // Word is hidden while the macro works, unless it was started for this call alone and goes
    // away afterwards anyway.
    const bool hide = keepWord || fOldWord;
    if (hide)
        ShowWord(word.get(), false);
    // The guard runs on return and when Run raises, so Word is shown again or quit either way.
    const auto restore = qScopeGuard([&] {
        TidyUp([&] {
            if (hide)
                ShowWord(word.get(), true);
            else
                OleCall(word.get(),
                        QStringLiteral("Quit"),
                        {EmptyParam(), EmptyParam(), EmptyParam()});
        });
    });
    return VarToStr(OleCall(word.get(), QStringLiteral("Run"), {fMacroName, aTask}));
}

void TFramSimpleWord::runReport(const QString &aReportTask,
                                const QString &aLibPathName,
                                const QString &aLibName,
                                const QString &aMacroName)
{
    UseArguments(aLibPathName, aLibName, aMacroName);
    const QString result = RunMacro(aReportTask, true);
    // Text after the marker is appended to the message, after the library folder.
    if (result.startsWith(SFileOpenError))
        throw Exception(STemplateOpenError + fLibPathName + result.mid(SFileOpenError.size()));
}

QString TFramSimpleWord::executeVBAFunc(const QString &aMacroName,
                                        const QString &aTask,
                                        const QString &aLibPathName,
                                        const QString &aLibName)
{
    UseArguments(aLibPathName, aLibName, aMacroName);
    const QString result = RunMacro(aTask, false);
    // The message carries the task text here instead of the folder.
    if (result == SFileOpenError)
        throw Exception(STemplateOpenError + aTask);
    return result;
}
