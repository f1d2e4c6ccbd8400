/*
 * Builds the plug-in's about box: the base about box, with one more line for the exchange server
 * part's version, fetched from the server when the extra information is loaded.
 */
#include "tarvo/TarvoAbout_Form.h"

TTarvoAboutForm::TTarvoAboutForm(QWidget *AParent)
    : TAboutForm(AParent)
{}

void TTarvoAboutForm::Init(IClientObject *AObj, const QString &AEditParams)
{
    TAboutForm::Init(AObj, AEditParams);
    // ~0 sets every flag bit, so the base loads all its optional information first.
    LoadAddInfo(~0);
}

void TTarvoAboutForm::LoadAddInfo(int AFlags)
{
    TAboutForm::LoadAddInfo(AFlags);
    // Appends to the label's current text, so the TARVO line comes after everything the base
    // wrote. The version is the reply's VERSION attribute to a "get" request for TARVO_VERSION.
    labAddInfo->setText(labAddInfo->text() + QStringLiteral("\r\n")
                        + QStringLiteral("TARVO: %1")
                                  .arg(ServerValue(QStringLiteral("TARVO_VERSION"),
                                                   QStringLiteral("get"),
                                                   [](const IXMLDOMElement &AReply) {
                                                       return ReplyAttr(AReply,
                                                                        QStringLiteral("VERSION"));
                                                   })));
}
