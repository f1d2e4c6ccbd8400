#pragma once

#include "tarvo/About_Form.h"

// The plug-in's about box: the client's, with the report server's and the exchange server
// part's versions.
class TTarvoAboutForm : public TAboutForm
{
public:
    explicit TTarvoAboutForm(QWidget *AParent = nullptr);

    // The about box's Init, then every further version.
    void Init(IClientObject *AObj, const QString &AEditParams) override;
    // The inherited lines, then a line "TARVO: " with the exchange server part's version.
    void LoadAddInfo(int AFlags) override;
};
