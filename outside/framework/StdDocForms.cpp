#include "outside/framework/StdDocForms.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

TStdDocForm::TStdDocForm(QWidget *AParent)
    : TStdCustomForm(AParent)
{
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
    connect(CancelAction, &QAction::triggered, this, &QWidget::close);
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
    TStdCustomForm::Init(AObj, QString());
    FProcessorName = AProcessorName;
    FClassNumber = AClassNumber;
    ApplyMode();
}

void TStdDocForm::XMLToForm(const IXMLDOMElement &AElement)
{
    QList<TNRowItem> items;
    const IXMLDOMNodeList attributes = AElement.attributes();
    for (int i = 0; i < attributes.length(); ++i) {
        const IXMLDOMNode attribute = attributes.item(i);
        if (str_Doc.GetFieldIndex(attribute.nodeName()) >= 0)
            items.append({attribute.nodeName(), Variant(attribute.text())});
    }
    cds_Doc_.Close();
    str_Doc.Clear();
    str_Doc.AddRow(items);
    cds_Doc_.Open();
    const QString action = AElement.hasAttribute(QStringLiteral("DocAction"))
                                   ? AElement.getAttribute(QStringLiteral("DocAction")).AsString()
                                   : QString();
    if (action.compare(u"View", Qt::CaseInsensitive) == 0)
        SetCurMode(dfmView);
    else
        SetCurMode(AElement.hasAttribute(QStringLiteral("ID"))
                                   && action.compare(u"InsertCopy", Qt::CaseInsensitive) != 0
                           ? dfmEdit
                           : dfmNew);
    FModified = false;
}

void TStdDocForm::FormToXML(const IXMLDOMElement &AElement)
{
    if (cds_Doc_.Active() && (cds_Doc_.State() == dsEdit || cds_Doc_.State() == dsInsert))
        cds_Doc_.Post();
    if (str_Doc.GetRecordCount() == 0)
        return;
    for (int f = 0; f < str_Doc.Fields().size(); ++f)
        if (!VarIsNull(str_Doc.GetValue(0, f)))
            AElement.setAttribute(str_Doc.Fields()[f].Name, str_Doc.GetAsString(0, f));
}

void TStdDocForm::SetNewCaption(const QString &AValue)
{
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
    FCurMode = AValue;
    ApplyMode();
    OnCurModeChanged();
}

void TStdDocForm::AddIgnoreEditor(QWidget *AEditor)
{
    FIgnoredEditors.append(AEditor);
}

void TStdDocForm::OnCurModeChanged() {}

void TStdDocForm::ApplyMode()
{
    if (!FCaptions[FCurMode].isEmpty())
        setWindowTitle(FCaptions[FCurMode]);
    const bool readOnly = FCurMode == dfmView;
    OkAction->setEnabled(!readOnly);
    GenNumberAction->setEnabled(!readOnly);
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
