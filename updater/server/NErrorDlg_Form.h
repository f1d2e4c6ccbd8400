#pragma once

#include "platform/gui/DialogDriver.h"
#include "platform/gui/ModalResult.h"
#include "updater/server/NServerResult.h"

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

// The server error dialog: one line per server error (from the reply's ERROR-LIST, or the error's
// message), the alternative message on "Подробно" and, in developer mode, the raw server reply on
// "Ответ сервера". For an ignorable error it asks whether to repeat the call ignoring it: "Да"
// (6), "Да для всех" (14, when the error names what to ignore) or "Нет" (2); otherwise its only
// button is "OK", which gives 2.
//
// The details button switches between the collapsed dialog (the list alone) and the expanded one
// (the tabs); each state remembers its own height. Ctrl+C copies the texts. The dialog owns its
// widgets (Qt parent ownership). Main thread only.
class TNErrorDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TNErrorDlg(QWidget *AParent = nullptr);

    void Init(const QString &AResponseData,
              const QString &AMsg,
              const QString &AAltMsg,
              bool ACanIgnore,
              bool ACanIgnoreAll);

    // Runs the dialog modally through the dialog driver and returns its modal result.
    TModalResult Execute();
    // What the dialog driver records: the title as caption text, the list lines, the buttons
    // shown, and as extra fields the lines' flags and the details.
    TDialogDescription Description() const;

    // The texts of the list and their flags, in order.
    QStringList ErrorLines() const;
    QList<int> ErrorFlags() const;

    bool Expanded() const { return FState == 1; }
    void Collapse();
    void Expand();
    // The list texts joined by CR CR, then CR CR and the alternative message, to the clipboard.
    void CopyInfo();

    // The dialog for a server error: its error document, message and alternative message;
    // ignorable as the error says, "Да для всех" when it has ignore parameters.
    static TModalResult ShowDlg(INServerError &AError);
    // The dialog for an ENError: its reply, Msg and Info.
    static TModalResult ShowDlg(const ENError &AError, bool ACanIgnore);

public slots:
    // Escape and the window's close button answer "Нет".
    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void AddLine(const QString &AText, int AFlags);
    void SwitchState(int AState);
    void FitToList();

    bool FCanIgnore = false;
    // The dialog height in the collapsed (0) and expanded (1) state; 0 when not known yet.
    std::array<int, 2> FDetails_H{0, 0};
    int FState = 0;
    bool FFitted = false;

    QLabel *imgIcon;
    QLabel *panTitleMsg;
    QTabWidget *pgsData;
    QWidget *tabError;
    QWidget *tabDetails;
    QWidget *tabResponse;
    QTreeWidget *trvData;
    QPlainTextEdit *edtAltMsg;
    QPlainTextEdit *edtResponse;
    QPushButton *btnDetails;
    QPushButton *btnYes;
    QPushButton *btnYesToAll;
    QPushButton *btnCancel;
};
