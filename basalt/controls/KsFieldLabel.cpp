#include "basalt/controls/KsFieldLabel.h"

#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"

// The label's link to its data set: opening, closing and re-laying it out reach the label.
class TKsFieldLabel::TLabelDataLink : public TFieldDataLink
{
public:
    explicit TLabelDataLink(TKsFieldLabel &label)
        : FLabel(label)
    {}

protected:
    void ActiveChanged() override
    {
        TFieldDataLink::ActiveChanged();
        FLabel.Reset();
    }

    void LayoutChanged() override
    {
        TFieldDataLink::LayoutChanged();
        FLabel.Reset();
    }

private:
    TKsFieldLabel &FLabel;
};

TKsFieldLabel::TKsFieldLabel(QWidget *AOwner)
    : TKsCustomLabel(AOwner)
    , FDataLink(std::make_unique<TLabelDataLink>(*this))
{
    FDataLink->Control = this;
}

TKsFieldLabel::~TKsFieldLabel() = default;

void TKsFieldLabel::SetDataField(const QString &AValue)
{
    // The link is not bound to the field: it would refuse a name the data set lacks, which the
    // label rather shows as the look-up's error text.
    if (AValue == FDataField)
        return;
    FDataField = AValue;
    Reset();
}

TDataSource *TKsFieldLabel::DataSource() const
{
    return FDataLink->DataSource();
}

void TKsFieldLabel::SetDataSource(TDataSource *AValue)
{
    if (TDataSource *previous = DataSource())
        disconnect(previous, &QObject::destroyed, this, nullptr);
    FDataLink->SetDataSource(AValue);
    if (AValue)
        connect(AValue, &QObject::destroyed, this, &TKsFieldLabel::Reset, Qt::QueuedConnection);
    Reset();
}

void TKsFieldLabel::SetIsColon(bool AValue)
{
    FIsColon = AValue;
    Reset();
}

void TKsFieldLabel::SetTrail(const QString &AValue)
{
    FTrail = AValue;
    Reset();
}

void TKsFieldLabel::Reset()
{
    AdjustBounds();
}

QString TKsFieldLabel::DisplayCaption() const
{
    QString text = Caption();
    const TDataSource *source = DataSource();
    if (source && source->DataSet() && !DataField().isEmpty()) {
        try {
            text = source->DataSet()->FieldByName(DataField())->DisplayName();
        } catch (const Exception &e) {
            text = e.Message();
        }
    }
    if (FIsColon)
        text += QLatin1Char(':');
    return text + FTrail;
}
