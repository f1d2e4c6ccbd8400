/*
 * Turns the text a server job returns into error objects, runs the registered code handlers over
 * them, and pulls warning and hint notes out of result documents. ParseServerErrorText picks the
 * kind of error by its prefix. GetTaskResult applies it to a job and also pairs a batch task's
 * items with its result items. TNServerErrorIntf holds the parsed fields and either writes ignore
 * marks into the job's task for a repeat or raises an ENError. The Extract and Show functions
 * strip the WARNINGS and HINTS elements from a result and show their text in message boxes.
 */
#include "updater/server/NServerResult.h"

#include "basalt/utils/NXMLUtils.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/xml/XMLDomUtf8.h"
#include "updater/server/Msg_Dlg.h"

#include <QHash>

namespace {

const TResourceString SServerErrorPrefix("Произошла серверная ошибка\r");
const TResourceString SDuplicateHandler("Duplicates not allowed");

// The prefixes are compared case-sensitively. The first two end in the colon that CreateFromXML
// keeps in the source type, so GetErrorDocument can compare the source type with ErrorPrefix
// directly.
const QString ErrorPrefix = QStringLiteral("error:");
const QString ExceptionPrefix = QStringLiteral("exception:");
const QString QorPrefix = QStringLiteral("QOR-");
const QString IgnoreMarkName = QStringLiteral("ignore_exception");

QString CDataText(const IXMLNode &AParent, const QString &AName)
{
    return VarToStr(XMLPr::GetCData(AParent, AName));
}

struct THandlerRegistry
{
    QHash<int64_t, TNServerResultHandlerProc> ByCode;
    TNServerResultHandlerProc Default;
};

// Built on first use, so that no initialisation order between the units matters; empty until
// the application registers its handlers.
THandlerRegistry &Registry()
{
    static THandlerRegistry registry;
    return registry;
}

// The next sibling of a batch list that takes part in the walk: an element other than an
// ignore mark.
IXMLDOMNode SkipToItem(IXMLDOMNode ANode)
{
    // The check starts at ANode itself, so passing firstChild or nextSibling yields the first
    // qualifying item, and a null node ends the walk.
    while (ANode && (ANode.nodeType() != NODE_ELEMENT || ANode.nodeName() == IgnoreMarkName))
        ANode = ANode.nextSibling();
    return ANode;
}

// Appends the lines of one WARNINGS or HINTS element: numbered only when it holds several.
void AppendNotes(const IXMLDOMNode &AElement, QString &AText, int &ANumber)
{
    const IXMLDOMNodeList items = AElement.childNodes();
    // The counter is shared across calls, so numbering runs on through every WARNINGS (or HINTS)
    // element. Two items print "1. " and "2. "; a later element with one item moves the counter to
    // 3 but prints no number.
    const bool numbered = items.length() > 1;
    for (const IXMLDOMNode &item : items) {
        ++ANumber;
        if (numbered)
            AText += QString::number(ANumber) + QStringLiteral(". ");
        AText += item.text() + QStringLiteral("\r\n");
    }
}

} // namespace

ComPtr<INServerError> TNServerErrorIntf::Create(const QString &ASourceType,
                                                int ACode,
                                                const QString &AMessage,
                                                const QString &ASourceData)
{
    ComPtr<TNServerErrorIntf> error = MakeCom<TNServerErrorIntf>();
    error->FSourceType = ASourceType;
    error->FCode = ACode;
    error->FMessage = AMessage;
    error->FSourceData = ASourceData;
    return error;
}

ComPtr<INServerError> TNServerErrorIntf::CreateFromXML(const QString &AText)
{
    // With no colon, indexOf gives -1, so the source type is empty and the whole text becomes the
    // source data. For "error:<X/>" the type is "error:" and the data is "<X/>".
    const qsizetype colon = AText.indexOf(u':');
    ComPtr<TNServerErrorIntf> error = MakeCom<TNServerErrorIntf>();
    error->FSourceType = AText.left(colon + 1);
    error->FSourceData = AText.mid(colon + 1);

    const IXMLNode root = XMLPr::Load(error->FSourceData);
    error->FMessage = CDataText(root, QStringLiteral("MESSAGE"));
    error->FExInfo = CDataText(root, QStringLiteral("ALTERMSG"));
    error->FParams = CDataText(root, QStringLiteral("PARAMS"));
    const IXMLDOMElement element = IXMLDOMElement::Cast(root);
    // A code attribute that is missing or not numeric leaves the code at -1.
    error->FCode = element.hasAttribute(QStringLiteral("code"))
                           ? StrToIntDef(VarToStr(element.getAttribute(QStringLiteral("code"))), -1)
                           : -1;
    IXMLNode ignoreList;
    // The error counts as ignorable as soon as an IGNORE_PARAMS node is found, even when it yields
    // no pairs. Only its IGNORE_PARAMS element children, with their CODE and PARAM attributes,
    // become pairs.
    error->FIgnorable = XMLPr::FindNode(root, QStringLiteral("IGNORE_PARAMS"), ignoreList);
    if (error->FIgnorable) {
        for (const IXMLNode &item : ignoreList.childNodes()) {
            const IXMLDOMElement pair = IXMLDOMElement::Query(item);
            if (!pair || pair.nodeName() != QStringLiteral("IGNORE_PARAMS"))
                continue;
            error->FIgnoreParams.append(
                    TIgnoreParam::Create(VarToStr(pair.getAttribute(QStringLiteral("CODE"))),
                                         VarToStr(pair.getAttribute(QStringLiteral("PARAM")))));
        }
    }
    return error;
}

QString TNServerErrorIntf::GetErrorDocument()
{
    return FSourceType == ErrorPrefix ? FSourceData : QString();
}

void TNServerErrorIntf::AssignIgnoreParams(INServerErrorJob &AJob, bool ACodeOnly)
{
    const IXMLDOMElement task = AJob.GetTaskDoc();
    bool added = false;
    for (const TIgnoreParam &pair : std::as_const(FIgnoreParams)) {
        // Pairs without a code add no mark. When every pair is skipped, or there are none, a
        // single mark carries this error's own code, e.g. "17" for code 17.
        if (pair.Code.isEmpty())
            continue;
        if (ACodeOnly)
            TIgnoreParams::AssignParam(task, pair.Code);
        else
            TIgnoreParams::AssignParam(task, pair.Code, pair.Param);
        added = true;
    }
    if (!added)
        TIgnoreParams::AssignParam(task, QString::number(FCode));
}

ENError TNServerErrorIntf::CreateException()
{
    ENError error(FSourceData, FCode, FExInfo, FMessage);
    error.SetParams(FParams);
    for (const TIgnoreParam &pair : std::as_const(FIgnoreParams))
        error.AddIgnoreParam(pair.Code, pair.Param);
    return error;
}

void TNServerErrorIntf::RaiseException()
{
    throw CreateException();
}

void TNServerErrorIntf::RaiseOrAbort()
{
    // A handled error leaves through Abort; only unhandled errors reach RaiseException.
    if (FHandled)
        Abort();
    RaiseException();
}

void TNServerErrorIntf::RaiseOrAbortWith(std::unique_ptr<ENError> &AException)
{
    if (!AException)
        return;
    // Moving the exception out empties the caller's pointer before anything is thrown, and the
    // local owner frees the original during unwinding.
    std::unique_ptr<ENError> exception = std::move(AException);
    if (FHandled)
        Abort();
    throw ENError(*exception);
}

void TNServerErrorIntf::Handle(INServerErrorJob &AJob, bool &ARedo, bool ARaise)
{
    // Handle resets ARedo before the handlers run. Raising is skipped when a handler asked for a
    // redo, because the caller then repeats the call.
    TNServerErrorHandlers::Handle(AJob, *this, ARedo);
    if (ARaise && !ARedo)
        RaiseOrAbort();
}

bool IsServerErrorText(QByteArrayView AUtf8)
{
    for (const QString *prefix : {&ErrorPrefix, &ExceptionPrefix, &QorPrefix})
        if (AUtf8.startsWith(prefix->toLatin1()))
            return true;
    return false;
}

ComPtr<INServerError> ParseServerErrorText(const QString &AText)
{
    if (AText.startsWith(ErrorPrefix) || AText.startsWith(ExceptionPrefix))
        return TNServerErrorIntf::CreateFromXML(AText);
    if (AText.startsWith(QorPrefix)) {
        // The first dash is the prefix's own, so the code is the next four characters: "QOR-1234
        // ..." gives 1234, and a slice that is not numeric gives -1. The message is the resource
        // prefix line followed by the full text.
        const qsizetype dash = AText.indexOf(u'-');
        return TNServerErrorIntf::Create(QorPrefix,
                                         StrToIntDef(AText.mid(dash + 1, 4), -1),
                                         SServerErrorPrefix.Load() + AText,
                                         AText);
    }
    return nullptr;
}

ComPtr<INServerError> GetTaskResult(INServerErrorJob &AJob)
{
    // An error text is consumed: the result data is cleared so that later readers do not take it
    // for a result document.
    if (ComPtr<INServerError> error = ParseServerErrorText(AJob.GetResultData())) {
        AJob.SetResultData(QString());
        return error;
    }
    const IXMLDOMElement task = AJob.GetTaskDoc();
    // Only a batch task (root TASK) is walked; any other result that is not an error text gives no
    // error.
    if (!task || task.nodeName() != QStringLiteral("TASK"))
        return nullptr;

    const IXMLNode result = XMLPr::Load(AJob.GetResultData());
    ComPtr<INServerError> error;
    IXMLDOMNode taskItem = SkipToItem(task.firstChild());
    IXMLDOMNode resultItem = SkipToItem(result.firstChild());
    // Task and result items are paired by position. The walk stops when either list runs out, or
    // at the first item with completed="false", whose errStr is parsed as an "error:" document.
    while (taskItem && resultItem) {
        const QString completed = VarToStr(
                IXMLDOMElement::Cast(resultItem).getAttribute(QStringLiteral("completed")));
        if (completed == QStringLiteral("false")) {
            error = ParseServerErrorText(
                    ErrorPrefix
                    + GetTextCDATA(IXMLDOMElement::Cast(resultItem), QStringLiteral("errStr")));
            break;
        }
        // The next task item is fetched before the removal, because a removed node no longer has
        // the sibling to continue from.
        const IXMLDOMNode nextTask = SkipToItem(taskItem.nextSibling());
        // A finished part leaves the task, so that a repeated call only does what is left.
        if (completed == QStringLiteral("true"))
            task.removeChild(taskItem);
        taskItem = nextTask;
        resultItem = SkipToItem(resultItem.nextSibling());
    }
    if (error)
        AJob.SetResultData(result.xml());
    return error;
}

void TNServerErrorHandlers::RegisterHandler(TNServerResultHandlerProc AHandler, int64_t ACode)
{
    THandlerRegistry &registry = Registry();
    // Duplicates are refused rather than replaced: a second registration for the same code throws
    // and leaves the first handler in place.
    if (registry.ByCode.contains(ACode))
        throw EListError(SDuplicateHandler.Load());
    registry.ByCode.insert(ACode, std::move(AHandler));
}

void TNServerErrorHandlers::UnregisterHandler(int64_t ACode)
{
    Registry().ByCode.remove(ACode);
}

TNServerResultHandlerProc TNServerErrorHandlers::SetDefaultHandler(
        TNServerResultHandlerProc AHandler)
{
    // std::exchange installs the new default and hands back the old one, so a caller can chain to
    // it or restore it later.
    return std::exchange(Registry().Default, std::move(AHandler));
}

void TNServerErrorHandlers::Handle(INServerErrorJob &AJob, INServerError &AError, bool &ARedo)
{
    ARedo = false;
    THandlerRegistry &registry = Registry();
    // Copies: a handler may register or replace handlers while it runs.
    if (const TNServerResultHandlerProc handler = registry.ByCode.value(AError.GetCode()))
        handler(AJob, AError, ARedo);
    // The default runs even after the code handler ran, unless that handler marked the error
    // handled; both may set ARedo.
    if (!AError.GetHandled() && registry.Default) {
        const TNServerResultHandlerProc handler = registry.Default;
        handler(AJob, AError, ARedo);
    }
}

namespace {

// ExtractWarningsAndHints on a loaded document's root.
IXMLDOMDocument ExtractFromRoot(const IXMLDOMElement &root, QString &AWarnings, QString &AHints)
{
    IXMLDOMElement start = root;
    // For a TASK root the walk starts at its first child element and covers that element's
    // siblings, i.e. the batch items; otherwise it starts at the root itself.
    if (root.tagName().compare(QStringLiteral("TASK"), Qt::CaseInsensitive) == 0)
        start = GetFirstElement(root);

    int warningNumber = 0;
    int hintNumber = 0;
    for (IXMLDOMElement item = start; item; item = GetNextSiblingElement(item)) {
        QList<IXMLDOMNode> notes;
        for (const IXMLDOMNode &child : item.childNodes()) {
            if (child.nodeType() != NODE_ELEMENT)
                continue;
            if (child.nodeName().compare(QStringLiteral("WARNINGS"), Qt::CaseInsensitive) == 0)
                AppendNotes(child, AWarnings, warningNumber);
            else if (child.nodeName().compare(QStringLiteral("HINTS"), Qt::CaseInsensitive) == 0)
                AppendNotes(child, AHints, hintNumber);
            else
                continue;
            // Notes are only collected here and removed after the child walk, so the removal does
            // not disturb the list being iterated.
            notes.append(child);
        }
        for (const IXMLDOMNode &note : std::as_const(notes))
            item.removeChild(note);
    }
    return root.ownerDocument();
}

IXMLDOMDocument ShowNotes(const IXMLDOMDocument &ADocument,
                          const QString &AWarnings,
                          const QString &AHints)
{
    // Warnings are shown before hints, and each box appears only for non-empty text; the document
    // passes through unchanged.
    if (!AWarnings.isEmpty())
        TMsgDlg::ShowWarning(nullptr, AWarnings, mbOK);
    if (!AHints.isEmpty())
        TMsgDlg::ShowInformation(nullptr, AHints, mbOK);
    return ADocument;
}

} // namespace

IXMLDOMDocument ExtractWarningsAndHints(const QString &AText, QString &AWarnings, QString &AHints)
{
    AWarnings.clear();
    AHints.clear();
    if (AText.isEmpty())
        return IXMLDOMDocument::Create();
    return ExtractFromRoot(LoadFromXML(AText), AWarnings, AHints);
}

IXMLDOMDocument ShowWarningsAndHints(const QString &AText)
{
    QString warnings;
    QString hints;
    const IXMLDOMDocument document = ExtractWarningsAndHints(AText, warnings, hints);
    return ShowNotes(document, warnings, hints);
}

IXMLDOMDocument ExtractWarningsAndHintsUtf8(QByteArrayView AUtf8,
                                            QString &AWarnings,
                                            QString &AHints)
{
    AWarnings.clear();
    AHints.clear();
    if (AUtf8.isEmpty())
        return IXMLDOMDocument::Create();
    IXMLDOMElement root = LoadXMLDocumentUtf8(AUtf8).documentElement();
    // A reply that does not parse raises the loader's error, as its text does.
    if (!root)
        root = LoadFromXML(QString::fromUtf8(AUtf8));
    return ExtractFromRoot(root, AWarnings, AHints);
}

IXMLDOMDocument ShowWarningsAndHintsUtf8(QByteArrayView AUtf8)
{
    QString warnings;
    QString hints;
    const IXMLDOMDocument document = ExtractWarningsAndHintsUtf8(AUtf8, warnings, hints);
    return ShowNotes(document, warnings, hints);
}

void ShowWarningsAndHints(const QString &AWarnings, const QString &AHints)
{
    ShowNotes(IXMLDOMDocument(), AWarnings, AHints);
}

QString ShowWarningsAndHintsXML(const QString &AText)
{
    return ShowWarningsAndHints(AText).xml();
}
