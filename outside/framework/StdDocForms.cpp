/*
 * Implements the client's document form and two helpers: a file-open dialog that runs through the
 * dialog driver, and an icon lookup by index. A TStdDocForm keeps the document header as one row
 * in str_Doc, which the constructor binds through cds_Doc_ to ds_Doc and the destructor unbinds in
 * reverse order. Every exchange with the server goes through ProcessorCall, which builds a root
 * element named after the processor and carries an action attribute. OpenDocument and Save pass
 * the reply to XMLToForm, which rebuilds the row and sets the mode. Init must run before any
 * server call, because it sets the processor name that ProcessorCall uses as the root element.
 */
#include "outside/framework/StdDocForms.h"

#include "outside/framework/ClientObject.h"
#include "outside/framework/LocalKernel.h"
#include "outside/framework/Tolvex.h"

#include "platform/core/DateTime.h"
#include "platform/gui/DialogDriver.h"
#include "updater/server/Msg_Dlg.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

// Runs a modal QFileDialog for one existing file through DialogDriver::ExecModal, then reports
// whether FileName ended up non-empty.
bool TOpenDialog::Execute(QWidget *AParent)
{
    QFileDialog dialog(AParent, Title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(Filters);
    // FilterIndex is one-based: with Filters {"A","B"} and FilterIndex 2 the dialog starts on "B".
    // A value of 0, or one past the end, leaves the dialog's default filter.
    if (FilterIndex >= 1 && FilterIndex <= Filters.size())
        dialog.selectNameFilter(Filters[FilterIndex - 1]);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    // The driver's description holds the title, the file the dialog opens with, the two buttons
    // with their modal results, mrOk as the default and the filter selected at this moment.
    TDialogDescription description{Title,
                                   FileName,
                                   TDialogIcon::None,
                                   {{QStringLiteral("Открыть"), mrOk},
                                    {QStringLiteral("Отмена"), mrCancel}},
                                   mrOk,
                                   {{QStringLiteral("filter"), dialog.selectedNameFilter()}}};
    // Any result other than mrOk leaves FileName untouched and reports no choice.
    if (DialogDriver::ExecModal(dialog, description) != mrOk)
        return false;
    // Without a driver the first selected file is taken, and value(0) gives an empty string when
    // there is none. Under the driver BASALT_DIALOG_FILE is used when set; otherwise FileName
    // keeps what it held before Execute.
    if (!DialogDriver::Active())
        FileName = dialog.selectedFiles().value(0);
    else if (const QByteArray chosen = qgetenv("BASALT_DIALOG_FILE"); !chosen.isEmpty())
        FileName = QFile::decodeName(chosen);
    return !FileName.isEmpty();
}

// Does nothing unless AForm is a TStdDocForm or a descendant, so a null or unrelated widget is
// ignored.
void OpenDocumentInForm(QWidget *AForm, const QString &AXML)
{
    if (auto *form = dynamic_cast<TStdDocForm *>(AForm))
        form->OpenDocument(AXML);
}

// Only indices 4 and 71 map to style icons; any other index gives a null QIcon.
QIcon DocImage(int AIndex)
{
    switch (AIndex) {
    case 4:
        return QApplication::style()->standardIcon(QStyle::SP_DialogOpenButton);
    case 71:
        return QApplication::style()->standardIcon(QStyle::SP_TrashIcon);
    default:
        return QIcon();
    }
}

TStdDocForm::TStdDocForm(QWidget *AParent)
    : TStdCustomForm(AParent)
{
    // The toolbar sits above pnlClient, which takes all spare height (stretch 1). ApplyMode scans
    // pnlClient for editors.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    tbDoc = new QToolBar(this);
    tbDoc->setToolButtonStyle(Qt::ToolButtonTextOnly);
    OkAction = tbDoc->addAction(QStringLiteral("Сохранить"));
    CancelAction = tbDoc->addAction(QStringLiteral("Закрыть"));
    GenNumberAction = tbDoc->addAction(QStringLiteral("Новый номер"));
    layout->addWidget(tbDoc);
    pnlClient = new QWidget(this);
    layout->addWidget(pnlClient, 1);
    // Close makes no server call, so it alone skips RunAction. Save and numbering go through
    // RunAction so that their exceptions become an error box instead of escaping the slot.
    connect(CancelAction, &QAction::triggered, this, &QWidget::close);
    connect(OkAction, &QAction::triggered, this, [this] { RunAction([this] { Save(); }); });
    connect(GenNumberAction, &QAction::triggered, this, [this] {
        RunAction([this] { GenNumber(); });
    });
    // Binds store to dataset, then dataset to source. The destructor undoes this in reverse before
    // the members are destroyed.
    cds_Doc_.SetDataStore(&str_Doc);
    ds_Doc.SetDataSet(&cds_Doc_);
}

TStdDocForm::~TStdDocForm()
{
    ds_Doc.SetDataSet(nullptr);
    cds_Doc_.SetDataStore(nullptr);
}

void TStdDocForm::Init(const QString &AProcessorName, IClientObject *AObj, int AClassNumber)
{
    // The base Init gets empty edit parameters. The form then loads an empty DOCUMENT element;
    // with no ID it is new, so it gets the class (when nonzero), the work date and mode dfmNew.
    TStdCustomForm::Init(AObj, QString());
    FProcessorName = AProcessorName;
    FClassNumber = AClassNumber;
    // The form starts on a new document until the client hands it one.
    const IXMLDOMDocument empty = IXMLDOMDocument::Create();
    const IXMLDOMElement root = empty.createElement(QStringLiteral("DOCUMENT"));
    empty.appendChild(root);
    XMLToForm(root);
}

void TStdDocForm::XMLToForm(const IXMLDOMElement &AElement)
{
    // With DocAction absent the action is empty, which matches neither InsertCopy nor View.
    const QString action = AElement.hasAttribute(QStringLiteral("DocAction"))
                                   ? AElement.getAttribute(QStringLiteral("DocAction")).AsString()
                                   : QString();
    const bool copy = action.compare(u"InsertCopy", Qt::CaseInsensitive) == 0;
    // A copy becomes a document of its own: the server gives it its identity when it is saved.
    const QStringList identity{QStringLiteral("ID"),
                               QStringLiteral("VERSION"),
                               QStringLiteral("DOCUMENT_ID"),
                               QStringLiteral("DISPSTATUS_ID")};
    QList<TNRowItem> items;
    const IXMLDOMNodeList attributes = AElement.attributes();
    // An attribute is kept only if it names a field of str_Doc, and in a copy the four identity
    // names are dropped. For example, <DOCUMENT ID="5" DOC_NUMBER="12" FOO="x"
    // DocAction="InsertCopy"/> keeps only DOC_NUMBER when FOO is not a field.
    for (int i = 0; i < attributes.length(); ++i) {
        const IXMLDOMNode attribute = attributes.item(i);
        if (str_Doc.GetFieldIndex(attribute.nodeName()) >= 0
            && !(copy && identity.contains(attribute.nodeName(), Qt::CaseInsensitive)))
            items.append({attribute.nodeName(), Variant(attribute.text())});
    }
    // A copy is always new; otherwise the presence of ID chooses between new and edit.
    const bool isNew = copy || !AElement.hasAttribute(QStringLiteral("ID"));
    // A default is added only where the store has the field and the element left it out, so a
    // value the element gives, even an empty one, wins.
    const auto missing = [&](const QString &AField) {
        return str_Doc.GetFieldIndex(AField) >= 0 && !AElement.hasAttribute(AField);
    };
    // FClassNumber 0 means no class, so no DOCUMENTCLASS_ID is supplied.
    if (isNew && FClassNumber != 0 && missing(QStringLiteral("DOCUMENTCLASS_ID")))
        items.append({QStringLiteral("DOCUMENTCLASS_ID"), Variant(FClassNumber)});
    if (isNew && missing(QStringLiteral("DOC_DATE"))) {
        // The kernel's work date is used when positive. If GetWorkDate leaves it at 0, today's
        // date is used instead.
        double workDate = 0;
        LocalKernel()->GetWorkDate(workDate);
        items.append({QStringLiteral("DOC_DATE"),
                      Variant::FromDate(workDate > 0 ? workDate : DateOf(Now()))});
    }
    // The dataset is closed while the store's rows are replaced and reopened afterwards, so it
    // opens on the single new row.
    cds_Doc_.Close();
    str_Doc.Clear();
    str_Doc.AddRow(items);
    cds_Doc_.Open();
    // View takes precedence over new and edit. SetCurMode applies the caption and read-only
    // states, then calls OnCurModeChanged.
    if (action.compare(u"View", Qt::CaseInsensitive) == 0)
        SetCurMode(dfmView);
    else
        SetCurMode(isNew ? dfmNew : dfmEdit);
    // A freshly loaded document counts as unmodified, even when defaults were filled in.
    FModified = false;
}

void TStdDocForm::OpenDocument(const QString &AXML)
{
    const IXMLDOMDocument given = Tolvex::ParseResult(AXML);
    const IXMLDOMElement root = given.documentElement();
    // An element without ID is shown as given. With an ID the form loads the processor's copy
    // instead of the passed attributes.
    if (!root.hasAttribute(QStringLiteral("ID"))) {
        XMLToForm(root);
        return;
    }
    const IXMLDOMElement document
            = ProcessorCall(QStringLiteral("get"), [&](const IXMLDOMElement &ARequest) {
                  ARequest.setAttribute(QStringLiteral("ID"),
                                        GetAttrValue(root, QStringLiteral("ID")));
              });
    // The caller's DocAction is copied onto the fetched element so that it still decides the mode.
    // For example, ID=7 with DocAction=InsertCopy loads document 7 as a new copy without its
    // identity.
    if (root.hasAttribute(QStringLiteral("DocAction")))
        document.setAttribute(QStringLiteral("DocAction"),
                              GetAttrValue(root, QStringLiteral("DocAction")));
    XMLToForm(document);
}

void TStdDocForm::Save()
{
    // Saving takes two round trips: "save" with a DOCUMENT child that FormToXML fills, then "get"
    // for the returned ID. If either call raises, XMLToForm is never reached and the user's row
    // stays as it was.
    const IXMLDOMElement saved
            = ProcessorCall(QStringLiteral("save"), [this](const IXMLDOMElement &ARequest) {
                  const IXMLDOMElement document = ARequest.ownerDocument().createElement(
                          QStringLiteral("DOCUMENT"));
                  ARequest.appendChild(document);
                  FormToXML(document);
              });
    const QString id = GetAttrValue(saved, QStringLiteral("ID"));
    // An empty or absent ID in the reply is raised as an error.
    if (id.isEmpty())
        throw Exception(QStringLiteral("Сервер не сообщил идентификатор сохранённого документа"));
    // What the server keeps is what the form shows from now on (its identity, version, status).
    XMLToForm(ProcessorCall(QStringLiteral("get"), [&](const IXMLDOMElement &ARequest) {
        ARequest.setAttribute(QStringLiteral("ID"), id);
    }));
}

void TStdDocForm::GenNumber()
{
    // A pending edit is posted first, so the class and date sent below include what the user just
    // typed.
    if (cds_Doc_.Active() && (cds_Doc_.State() == dsEdit || cds_Doc_.State() == dsInsert))
        cds_Doc_.Post();
    const IXMLDOMElement reply
            = ProcessorCall(QStringLiteral("gen_number"), [this](const IXMLDOMElement &ARequest) {
                  // Sends only DOCUMENTCLASS_ID and DOC_DATE from row 0, as strings, and each one
                  // only when a row exists and the store has that field.
                  for (const char *name : {"DOCUMENTCLASS_ID", "DOC_DATE"})
                      if (str_Doc.GetRecordCount() > 0
                          && str_Doc.GetFieldIndex(QLatin1String(name)) >= 0)
                          ARequest.setAttribute(QLatin1String(name),
                                                str_Doc.GetAsString(0, QLatin1String(name)));
              });
    // If the dataset is closed, the reply is discarded.
    if (!cds_Doc_.Active())
        return;
    // Enters edit only when not already editing or inserting, so the number is written as a change
    // to the current row.
    if (cds_Doc_.State() != dsEdit && cds_Doc_.State() != dsInsert)
        cds_Doc_.Edit();
    cds_Doc_.FieldByName(QStringLiteral("DOC_NUMBER"))
            ->SetAsString(GetAttrValue(reply, QStringLiteral("DOC_NUMBER")));
    // The number is not saved yet, so the form is marked modified.
    FModified = true;
}

IXMLDOMElement TStdDocForm::ProcessorCall(const QString &AAction,
                                          const std::function<void(const IXMLDOMElement &)> &AFill)
{
    // Each call builds a fresh document whose root is named FProcessorName and carries
    // action=AAction. AFill adds attributes or children to that root, and the parsed reply's root
    // element is returned.
    const IXMLDOMDocument request = IXMLDOMDocument::Create();
    const IXMLDOMElement root = request.createElement(FProcessorName);
    request.appendChild(root);
    root.setAttribute(QStringLiteral("action"), AAction);
    AFill(root);
    // Failures from ExecXML or from parsing reach the caller uncaught.
    return Tolvex::ParseResult(Tolvex::ExecXML(root)).documentElement();
}

void TStdDocForm::RunAction(const std::function<void()> &AProc)
{
    try {
        // EAbort is dropped silently, and any other Exception shows its Message in an error box.
        // Anything not derived from Exception passes on to the caller.
        AProc();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        TMsgDlg::ShowDlg(mtError, this, e.Message(), QString(), mbOK);
    }
}

void TStdDocForm::FormToXML(const IXMLDOMElement &AElement)
{
    // Posting first puts an edit in progress into the row that is written.
    if (cds_Doc_.Active() && (cds_Doc_.State() == dsEdit || cds_Doc_.State() == dsInsert))
        cds_Doc_.Post();
    // With no row nothing is written, and AElement stays as it was.
    if (str_Doc.GetRecordCount() == 0)
        return;
    // Null fields are omitted rather than written as empty attributes.
    for (int f = 0; f < str_Doc.Fields().size(); ++f)
        if (!VarIsNull(str_Doc.GetValue(0, f)))
            AElement.setAttribute(str_Doc.Fields()[f].Name, str_Doc.GetAsString(0, f));
}

void TStdDocForm::SetNewCaption(const QString &AValue)
{
    // Each caption setter stores the caption for its mode and reapplies the current mode, so a new
    // caption for the active mode retitles the window at once.
    FCaptions[dfmNew] = AValue;
    ApplyMode();
}

void TStdDocForm::SetEditCaption(const QString &AValue)
{
    FCaptions[dfmEdit] = AValue;
    ApplyMode();
}

void TStdDocForm::SetViewCaption(const QString &AValue)
{
    FCaptions[dfmView] = AValue;
    ApplyMode();
}

void TStdDocForm::SetCurMode(TDocFormMode AValue)
{
    // Reapplies and notifies even when AValue equals the current mode.
    FCurMode = AValue;
    ApplyMode();
    OnCurModeChanged();
}

void TStdDocForm::AddIgnoreEditor(QWidget *AEditor)
{
    // Kept as a QPointer, so an editor that is destroyed later leaves a null entry instead of a
    // dangling pointer.
    FIgnoredEditors.append(AEditor);
}

// A hook for descendants; it is empty here.
void TStdDocForm::OnCurModeChanged() {}

void TStdDocForm::ApplyMode()
{
    // An empty caption leaves the window title unchanged.
    if (!FCaptions[FCurMode].isEmpty())
        setWindowTitle(FCaptions[FCurMode]);
    // Only view mode is read-only; new and edit both enable saving and numbering.
    const bool readOnly = FCurMode == dfmView;
    OkAction->setEnabled(!readOnly);
    GenNumberAction->setEnabled(!readOnly);
    // Every descendant of pnlClient, at any depth, is checked except ignored ones. Only line
    // edits, spin boxes (date edits included) and the two text edit kinds are switched; other
    // widgets, such as combo boxes, keep their state.
    for (QWidget *editor : pnlClient->findChildren<QWidget *>()) {
        if (FIgnoredEditors.contains(editor))
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setReadOnly(readOnly);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
            spin->setReadOnly(readOnly);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
            plain->setReadOnly(readOnly);
        else if (auto *text = qobject_cast<QTextEdit *>(editor))
            text->setReadOnly(readOnly);
    }
}
