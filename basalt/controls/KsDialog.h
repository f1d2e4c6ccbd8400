#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Variant.h"
#include "platform/gui/MessageDialog.h"

#include <initializer_list>
#include <memory>

// The library's message dialog: the standard message dialog captioned with the application title
// (when there is one), with `DefaultResult`'s button as the default and focused button, Russian
// button captions, and the buttons re-centred at one common width. Returns the modal result.
// Goes through the dialog driver. Main thread only.
BASALT_EXPORT int MessageDlg(const QString &Msg,
                             TMsgDlgType DlgType,
                             TMsgDlgButtons Buttons,
                             int HelpCtx,
                             TModalResult DefaultResult);

// The same dialog under the name the client's forms use for their questions.
BASALT_EXPORT int ConfirmationDlg(const QString &Msg,
                                  TMsgDlgType DlgType,
                                  TMsgDlgButtons Buttons,
                                  int HelpCtx,
                                  TModalResult DefaultResult);

// ConfirmationDlg for Format(Msg, Args). Raises EConvertError when the format does not fit.
BASALT_EXPORT int ConfirmationFmtDlg(const QString &Msg,
                                     std::initializer_list<Variant> Args,
                                     TMsgDlgType DlgType,
                                     TMsgDlgButtons Buttons,
                                     int HelpCtx,
                                     TModalResult DefaultResult);

// The caption the library's message dialog gives a button with this modal result.
BASALT_EXPORT QString KsButtonCaption(TModalResult result);

// Builds the library's message dialog without running it (MessageDlg runs it and frees it).
BASALT_EXPORT std::unique_ptr<TMessageForm> CreateKsMessageDialog(const QString &Msg,
                                                                  TMsgDlgType DlgType,
                                                                  TMsgDlgButtons Buttons,
                                                                  int HelpCtx,
                                                                  TModalResult DefaultResult);
