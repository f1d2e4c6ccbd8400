#pragma once

#include "outside/framework/StdForms.h"

#include "platform/xml/XMLDom.h"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <vector>

// The about box: the product and its version from the running program's version block, the
// application server's version, further versions (LoadAddInfo), the operating system and the
// free memory, the maker and its web address (a click opens it in the desktop's browser). A
// version the server does not give shows "?". Main thread only.
class TAboutForm : public TStdCustomForm
{
public:
    // Bits of LoadAddInfo.
    static constexpr int ADD_INFO_REPORTS = 0x1;

    explicit TAboutForm(QWidget *AParent = nullptr);
    ~TAboutForm() override;

    // Fills the product, version, system, memory and server lines.
    void Init(IClientObject *AObj, const QString &AEditParams) override;
    // With ADD_INFO_REPORTS: the report server's version in labAddInfo.
    virtual void LoadAddInfo(int AFlags);

    QLabel *imgLogo = nullptr;
    QLabel *labProductName = nullptr;
    QLabel *labProductVersion = nullptr;
    QLabel *labServerVersion = nullptr;
    QLabel *labAddInfo = nullptr;
    QLabel *labOSInfo = nullptr;
    QLabel *labMemAvail = nullptr;
    QLabel *labCopyright = nullptr;
    QLabel *labURL = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    // What ARead makes of the reply root to the request <ARoot action="AAction"/>; "?" when the
    // request or ARead fails in any way.
    static QString ServerValue(const QString &ARoot,
                               const QString &AAction,
                               const std::function<QString(const IXMLDOMElement &)> &ARead);
    // The reply's attribute; raises Exception when it is missing.
    static QString ReplyAttr(const IXMLDOMElement &AReply, const QString &AName);
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    // A label aligned to the top (stacked downwards) or to the bottom (stacked upwards) with its
    // margins, in the order of stacking.
    struct TAligned
    {
        QLabel *Label;
        QMargins Margins;
        bool Top;
    };
    void AlignLabels();
    std::vector<TAligned> FAligned;
};
