#pragma once

#include "outside/framework/NDBControls.h"
#include "outside/framework/StdDocForms.h"
#include "outside/framework/StdListForms.h"

#include <QAction>
#include <QGridLayout>
#include <QTabWidget>
#include <QToolButton>

class TKsDBEdit;
class TKsDBMemo;
class TKsFieldLabel;

// An exchange document: a document that arrived from, or goes to, the outside system as files.
// The header (number, dates, organisation, exchange type) lives in the framework's header store;
// the files (the body: the main file and its attachments, each packed as gzip and Base64) in
// str_Body; the documents linked to it in str_linkDocs, fetched from the server only when the
// document says it has links. The user loads the document from its main file: the server
// recognises the file and answers the header values and the rules that pick the attachment files
// from the same folder. Main thread only.
class TTarvoDocForm : public TStdDocDBForm
{
public:
    explicit TTarvoDocForm(QWidget *AParent = nullptr);
    ~TTarvoDocForm() override;

    void Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber) override;
    using TStdDocDBForm::Init;

    // The document XML: the header, the body under DOCBODY, the links under TARVOLINKDOC (one
    // TARVOLINKDOC child with SLAVE_ID per linked document). A copy (DocAction="InsertCopy")
    // brings neither files nor links.
    void XMLToForm(const IXMLDOMElement &AElement) override;
    void FormToXML(const IXMLDOMElement &AElement) override;

    // Loads the document from a file chosen in OpenDialog (see the class comment). Raises the
    // server's error text (ERROR_FLAG="1") before anything of the document has changed, and the
    // conversion error of a rule position that is not an integer (the files attached before it
    // stay).
    void act_LoadFilesExecute();
    void act_LoadFilesUpdate();
    // Deletes every file after the user confirmed; everything loading had set goes with them.
    void act_DeleteFilesExecute();
    void act_DeleteFilesUpdate();
    // Opens the current attachment (the server sends the stored file) / the current linked
    // document.
    void fr_DocBodyEditActionExecute();
    void fr_linkDocsEditActionExecute();
    // Asks the server for an attached file by its body row identifier; the file is opened when
    // the server's job has finished.
    void getFileData(const QString &ABodyID);

    bool IsCopy() const { return FIsCopy; }

    TNDataStore str_Body{QStringLiteral("DOCBODY")};
    TNDataSet cds_Body_;
    TNDataStore str_linkDocs{QStringLiteral("TARVOLINKDOC")};
    TNDataSet cds_linkDocs_;

    QAction *act_LoadFiles = nullptr;
    QAction *act_DeleteFiles = nullptr;
    TOpenDialog OpenDialog;

    TKsFieldLabel *lbl_DocNumber = nullptr;
    TKsDBEdit *edt_DocNumber = nullptr;
    QToolButton *btn_GenNumber = nullptr;
    TKsFieldLabel *lbl_DocDate = nullptr;
    TNDBDateEdit *edt_DocDate = nullptr;
    TKsFieldLabel *lbl_Org = nullptr;
    TDBReferenceEdit *edt_Org = nullptr;
    TKsFieldLabel *lbl_CarryDate = nullptr;
    TNDBDateEdit *edt_CarryDate = nullptr;
    TKsFieldLabel *lbl_Marker = nullptr;
    TDBReferenceEdit *edt_Marker = nullptr;
    TKsDBEdit *edt_MarkerCaption = nullptr;
    QTabWidget *pc_Main = nullptr;
    Tfr_List *fr_DocBody = nullptr;
    Tfr_List *fr_linkDocs = nullptr;
    TKsFieldLabel *lbl_Remark = nullptr;
    TKsDBMemo *edt_Remark = nullptr;

protected:
    void OnCurModeChanged() override;
    // Sets the loading and deleting actions off from the frame's own.
    QAction *act_FilesSeparator = nullptr;

    // Shows a header editor as read-only (button-face colour, no tab stop) and keeps the mode
    // handling away from it.
    void MakeReadOnly(QWidget *AEditor);
    // Puts a label and its editor into the header grid at the row and column pair (0 or 1); the
    // rows: 0 number and date, 1 organisation, 2 processing date (and a second pair), 3 the
    // exchange type with its caption, 4 the pages, 5 the remark.
    void AddHeaderRow(int ARow, int APair, QWidget *ALabel, QWidget *AEditor);
    TKsFieldLabel *NewFieldLabel(const QString &AField);
    // A new header editor bound to the field.
    template<class TEditor>
    TEditor *NewEditor(const QString &AField)
    {
        auto *editor = new TEditor(pnlClient);
        editor->SetDataSource(&ds_Doc);
        editor->SetDataField(AField);
        return editor;
    }

    QGridLayout *FHeader = nullptr;

private:
    void cds_linkDocs_CalcFields();
    // The document's packed file text (gzip, then Base64), empty when the file does not exist.
    static QString PackFile(const QString &AFileName);
    void AddBodyRow(const QString &AFileName, const QString &APacked, int AIsTitle);
    void AttachMatchingFiles(const QString &AMainFile, const IXMLDOMElement &AReply);
    // Column widths and order of a grid after each reset of its rows.
    static void ArrangeColumns(Tfr_List *AFrame, const QList<std::pair<QString, int>> &AColumns);

    bool FIsCopy = false;
    TNDataSet cds_DocClasses;
};
