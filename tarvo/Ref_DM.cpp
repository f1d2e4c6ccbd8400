/*
 * Keeps a single process-wide reference module of exchange document types behind a function-local
 * static pointer. CreateRefDM makes it when absent and opens it on request, RefDM returns it or
 * nullptr, RequireRefDM raises Exception when it is absent, and DestroyRefDM drops it.
 */
#include "tarvo/Ref_DM.h"

#include "tarvo/TarvoConst.h"

namespace {

std::unique_ptr<TRefDM> &Instance()
{
    // Starts empty; only CreateRefDM fills it and only DestroyRefDM empties it again.
    static std::unique_ptr<TRefDM> instance;
    return instance;
}

} // namespace

TRefDM::TRefDM()
    : FK_DOC_TYPE(AddStore(QStringLiteral("FK_DOC_TYPE")))
{
    FK_DOC_TYPE.ProviderName = TARVO_FK_DOC_TYPE;
    FK_DOC_TYPE.KeyFields = QStringLiteral("ID");
    FK_DOC_TYPE.IndexFieldNames = QStringLiteral("ID");
    FK_DOC_TYPE.PacketRecords = -1;
    FK_DOC_TYPE.HeadFields = {QStringLiteral("RECORD_COUNT")};
    FK_DOC_TYPE.AddField(QStringLiteral("ID"), ftLargeint);
    FK_DOC_TYPE.AddField(QStringLiteral("VERSION"), ftLargeint);
    FK_DOC_TYPE.AddField(QStringLiteral("MARKER"), ftString, 10);
    FK_DOC_TYPE.AddField(QStringLiteral("CAPTION"), ftString, 1024);
    FK_DOC_TYPE.AddField(QStringLiteral("IS_DOC"), ftLargeint);
    FK_DOC_TYPE.AddField(QStringLiteral("IS_APP"), ftLargeint);
    FK_DOC_TYPE.AddField(QStringLiteral("DOC_TYPE"), ftMemo);
    // The data set reads the store whose fields are set up above.
    cds_FK_DOC_TYPE_.SetDataStore(&FK_DOC_TYPE);
}

TRefDM::~TRefDM()
{
    // Detaches the data set so it no longer points at the store while the module is torn down.
    cds_FK_DOC_TYPE_.SetDataStore(nullptr);
}

TRefDM *RefDM()
{
    return Instance().get();
}

TRefDM &RequireRefDM()
{
    if (!Instance())
        throw Exception(QStringLiteral("Справочник типов документов обмена не загружен"));
    return *Instance();
}

void CreateRefDM(bool AOpen)
{
    // A second call keeps the existing module, so the forms already bound to its data set stay
    // valid.
    if (!Instance())
        Instance() = std::make_unique<TRefDM>();
    // DoOpen runs on every call with AOpen set, including calls that find an existing module.
    if (AOpen)
        Instance()->DoOpen();
}

void DestroyRefDM()
{
    Instance().reset();
}
