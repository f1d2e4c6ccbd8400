#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/KsLabel.h"

#include <memory>

class TDataSource;
class TFieldDataLink;

// The caption of an editor bound to a data set field: the field's display name followed by ":"
// (IsColon) and Trail (a required field's " *", for instance). It follows the field: when the
// data set opens, closes or changes its layout (a new display label) the label shows the new
// name. Without a data source, data set or field name it shows its own caption; when the data set
// has no such field it shows the error text of the failed look-up. Main thread only.
class BASALT_EXPORT TKsFieldLabel : public TKsCustomLabel
{
    Q_OBJECT

public:
    explicit TKsFieldLabel(QWidget *AOwner = nullptr);
    ~TKsFieldLabel() override;

    QString DataField() const { return FDataField; }
    void SetDataField(const QString &AValue);
    // Not owned; cleared when the data source is destroyed.
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *AValue);
    bool IsColon() const { return FIsColon; }
    void SetIsColon(bool AValue);
    QString Trail() const { return FTrail; }
    void SetTrail(const QString &AValue);

    // Shows the field's name again and recomputes the size.
    void Reset();

protected:
    QString DisplayCaption() const override;

private:
    class TLabelDataLink;

    QString FDataField;
    QString FTrail;
    std::unique_ptr<TLabelDataLink> FDataLink;
    bool FIsColon = true;
};
