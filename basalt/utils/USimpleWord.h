#pragma once

#include "basalt/basalt_export.h"

#include <QObject>
#include <QString>

// Runs one macro of a Word template library with a task text and returns its result: attaches to
// a running Word (or starts one), installs the library as an add-in and runs the macro on the
// calling thread. The library's folder is taken relative to the program's folder unless it is
// absolute.
//
// Raises the platform's automation errors of the calls, and Exception "Невозможно открыть
// шаблон ..." when the macro reports that it could not open its template.
class BASALT_EXPORT TFramSimpleWord : public QObject
{
public:
    explicit TFramSimpleWord(QObject *AOwner = nullptr);

    // Runs the macro with the task text; Word stays open and visible afterwards. Empty arguments
    // keep the stored folder, library and macro.
    void runReport(const QString &aReportTask,
                   const QString &aLibPathName,
                   const QString &aLibName,
                   const QString &aMacroName);
    // Runs the macro with the task text and returns its result; a Word started for the call is
    // quit afterwards.
    QString executeVBAFunc(const QString &aMacroName,
                           const QString &aTask,
                           const QString &aLibPathName,
                           const QString &aLibName);

    // With a trailing separator; a relative folder is made absolute from the program's folder.
    QString LibPathName() const { return fLibPathName; }
    void SetLibPathName(const QString &Value);
    QString LibName() const { return fLibName; }
    void SetLibName(const QString &Value) { fLibName = Value; }
    QString MacroName() const { return fMacroName; }
    void SetMacroName(const QString &Value) { fMacroName = Value; }
    // The library's full name: LibName when it is absolute, else LibPathName + LibName.
    QString LibFullName() const;

private:
    void UseArguments(const QString &aLibPathName,
                      const QString &aLibName,
                      const QString &aMacroName);

    // Attaches to or starts Word with the library and runs the macro with the task text. With
    // keepWord Word stays open and visible afterwards; otherwise a Word started here is quit.
    QString RunMacro(const QString &aTask, bool keepWord);

    QString fLibPathName;
    QString fLibName;
    QString fMacroName;
    bool fOldWord = false;
};
