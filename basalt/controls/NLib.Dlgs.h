#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Variant.h"
#include "platform/gui/MessageDialog.h"

#include <initializer_list>

// One-call message boxes over the standard message dialog, with its own (localised) title and
// captions. Each operation also takes a format and its arguments instead of the message (Format
// raises EConvertError when they do not fit). Through the dialog driver; main thread only.
class BASALT_EXPORT TDlg
{
public:
    TDlg() = delete;

    // The modal result. No buttons means Yes and No for a confirmation and OK otherwise.
    static int MsgBox(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons = 0);
    static int MsgBox(const QString &AFmt,
                      std::initializer_list<Variant> AArgs,
                      TMsgDlgType ADlgType,
                      TMsgDlgButtons AButtons = 0);

    static int YesNoCancel(const QString &AMsg);
    static int YesNoCancel(const QString &AFmt, std::initializer_list<Variant> AArgs);

    // True for Yes; Cancel (offered when ACancelBtn) raises the silent abort.
    static bool Confirm(const QString &AMsg, bool ACancelBtn = false);
    static bool Confirm(const QString &AFmt,
                        std::initializer_list<Variant> AArgs,
                        bool ACancelBtn = false);

    // A box with OK; with AbortMode the silent abort is raised once the user has read it.
    static void Info(const QString &AMsg, bool AbortMode = false);
    static void Info(const QString &AFmt,
                     std::initializer_list<Variant> AArgs,
                     bool AbortMode = false);
    static void Warn(const QString &AMsg, bool AbortMode = false);
    static void Warn(const QString &AFmt,
                     std::initializer_list<Variant> AArgs,
                     bool AbortMode = false);
    static void Error(const QString &AMsg, bool AbortMode = false);
    static void Error(const QString &AFmt,
                      std::initializer_list<Variant> AArgs,
                      bool AbortMode = false);
};
