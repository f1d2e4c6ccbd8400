#pragma once

#include "outside/framework/NDBControls.h"
#include "outside/framework/StdListForms.h"

#include "platform/data/DataSource.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <cstdint>

class TKsFieldLabel;

// The common list of exchange documents of one document class (the form's tag): the framework's
// document list over the server's "TARVODOC" documents, with the filters by number (equal to,
// begins with, ends with, contains), exchange document type (several may be chosen) and the
// period of either the document date or the processing date. Main thread only.
class TTarvoDocList : public TStdDocListForm
{
public:
    // ATag: the document class the form lists.
    TTarvoDocList(int ATag, QWidget *AParent = nullptr);
    ~TTarvoDocList() override;

    // The document class listed.
    int64_t DocClassId = 0;

    // The list's Init, then the framework actions that do not apply to exchange documents are
    // switched off: copying a document (unavailable and hidden) and deleting one (hidden; an
    // exchange document leaves the list through the exchange, not by hand).
    void Init(IClientObject *AObj, const QString &AEditParams, int64_t ACreateClass) override;
    using TStdDocListForm::Init;
    // DOCUMENTCLASS_ID_LIST, DOC_NUMBER, DOC_NUMBER_STRICT, MARKER_ID_LIST and the period as
    // document dates (DATE_FROM, DATE_TO) or processing dates (CARRY_FROM, CARRY_TO).
    void SetDataStoreParams() override;

    int Tag() const { return FTag; }

    // The list's store (provider TARVODOC).
    TNDataStore &DataStore;
    TDataSource ds_List;
    QLabel *lbl_flrDicNumber = nullptr;
    QComboBox *cmbNum = nullptr;
    QLineEdit *edt_flrDocNumber = nullptr;
    QGroupBox *rgDateFilterType = nullptr;
    QButtonGroup *rgDateFilterTypeItems = nullptr;
    TReferenceEdit *edtFkDocType = nullptr;
    TKsFieldLabel *lblDocType = nullptr;

protected:
    void FormCreate();

private:
    void OpenLookups();
    int FTag;
    // The client's organisation reference that ORG_LU looks in.
    TNDataStore FOrgStore{QStringLiteral("ORG")};
    TNDataSet FOrgSet;
};
