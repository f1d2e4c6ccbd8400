/*
 * Hosts an OLE control inside a Qt widget. CreateContainer creates the object through CreateComObj
 * and reads its misc status. CreateControl later gives the object its site, loads or initialises
 * its state and connects the property-change and event sinks. HandleNeeded, run from showEvent,
 * activates the control in place. TOleControlSite and TEventDispatch are separate COM objects with
 * a raw back-pointer that DestroyContainer clears, so calls arriving after that never touch the
 * widget. The typed property helpers all end in IDispatch calls on the control, and
 * FUpdatingStandard keeps the standard colour, font and enabled properties from echoing between
 * widget and control.
 */
#include "basalt/com/KsOleCtrls.h"

#include "basalt/com/KsComObj.h"

#include "platform/com/OleHost.h"
#include "platform/com/PropertyFrame.h"
#include "platform/com/TypeLib.h"
#include "platform/gui/Application.h"
#include "platform/streams/Streams.h"
#include "platform/text/StringList.h"

#include <QResizeEvent>
#include <QScopeGuard>

#include <algorithm>

namespace {

// Names the class by its GUID string together with the missing interface. Callers pair it with
// E_NOINTERFACE.
QString InterfaceMissing(const CLSID &classId, const char *interfaceName)
{
    return QStringLiteral("Элемент управления %1 не поддерживает интерфейс %2")
            .arg(GUIDToString(classId), QLatin1String(interfaceName));
}

// Produces the 0x00BBGGRR layout of QColorToTColor; for example, pure red (255,0,0) gives
// 0x000000FF.
uint32_t ToOleColor(const QColor &color)
{
    return static_cast<uint32_t>(QColorToTColor(color));
}

} // namespace

// The container's sites as the control sees them: client site, in-place site and frame, control
// site, property-change sink and the ambient-property dispatch. A separate reference-counted
// object, because the control may keep its site beyond the container's life: the container
// detaches it when it goes, and a detached site answers E_UNEXPECTED.
class TOleControlSite final : public TReadOnlyDispatchObject<IOleClientSite,
                                                             IOleInPlaceSite,
                                                             IOleInPlaceFrame,
                                                             IOleControlSite,
                                                             IPropertyNotifySink,
                                                             IServiceProvider,
                                                             IDispatch>
{
public:
    explicit TOleControlSite(TOleControl *control)
        : FControl(control)
    {}
    // Called by DestroyContainer. Afterwards every method that needs the widget answers
    // E_UNEXPECTED, S_FALSE, E_NOINTERFACE or S_OK without acting.
    void Detach() { FControl = nullptr; }

    // IOleClientSite
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker **moniker) override
    {
        // Out parameters are nulled before the failure code is returned, so a control that ignores
        // the code does not read an unset pointer.
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainer(IOleContainer **container) override
    {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override
    {
        if (!FControl)
            return E_UNEXPECTED;
        FControl->RequestNewObjectLayout();
        return S_OK;
    }

    // IOleWindow (of the in-place site and of the frame): the container's widget.
    HRESULT GetWindow(HWND *window) override
    {
        // The widget pointer is the window handle here. A detached site writes null and reports
        // E_UNEXPECTED, so the out value is set on every path past the pointer check.
        if (!window)
            return E_POINTER;
        *window = FControl;
        return FControl ? S_OK : E_UNEXPECTED;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }

    // IOleInPlaceSite
    HRESULT CanInPlaceActivate() override { return FControl ? S_OK : S_FALSE; }
    // The control becomes in-place active here, so its in-place interfaces are fetched now.
    // HandleNeeded checks FOleInPlaceObject after DoVerb to know activation worked, and
    // ControlWindow and resizeEvent depend on it.
    HRESULT OnInPlaceActivate() override
    {
        if (!FControl)
            return E_UNEXPECTED;
        FControl->FOleObject.As(FControl->FOleInPlaceObject);
        FControl->FOleObject.As(FControl->FOleInPlaceActiveObject);
        return S_OK;
    }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT GetWindowContext(IOleInPlaceFrame **frame,
                             IOleInPlaceUIWindow **document,
                             LPRECT posRect,
                             LPRECT clipRect,
                             OLEINPLACEFRAMEINFO *frameInfo) override
    {
        // All five out pointers are required. document is always null, and frame stays null until
        // the widget is known to be attached.
        if (!frame || !document || !posRect || !clipRect || !frameInfo)
            return E_POINTER;
        *document = nullptr;
        *frame = nullptr;
        if (!FControl)
            return E_UNEXPECTED;
        *frame = this;
        // The frame handed out is this same object, and the caller owns the returned reference.
        AddRef();
        *posRect = FControl->ClientRect();
        *clipRect = *posRect;
        frameInfo->fMDIApp = 0;
        // hwndFrame is the top-level window of the widget; no accelerator table is shared.
        frameInfo->hwndFrame = FControl->window();
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT Scroll(SIZEL) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    // Clearing the in-place interfaces lets HandleNeeded activate again on a later show, because
    // it returns early while FOleInPlaceObject is set.
    HRESULT OnInPlaceDeactivate() override
    {
        if (FControl) {
            FControl->FOleInPlaceActiveObject.reset();
            FControl->FOleInPlaceObject.reset();
        }
        return S_OK;
    }
    HRESULT DiscardUndoState() override { return S_OK; }
    HRESULT DeactivateAndUndo() override { return S_OK; }
    HRESULT OnPosRectChange(LPCRECT posRect) override
    {
        if (!posRect)
            return E_POINTER;
        // The control's requested position is applied as asked, clipped to the whole widget.
        // Before activation nothing is forwarded, but S_OK is still returned.
        if (FControl && FControl->FOleInPlaceObject) {
            const RECT clip = FControl->ClientRect();
            FControl->FOleInPlaceObject->SetObjectRects(posRect, &clip);
        }
        return S_OK;
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: a form has no tool space or menus to share.
    HRESULT GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT RequestBorderSpace(const BORDERWIDTHS *) override { return E_NOTIMPL; }
    HRESULT SetBorderSpace(const BORDERWIDTHS *) override { return E_NOTIMPL; }
    HRESULT SetActiveObject(IOleInPlaceActiveObject *, const char16_t *) override { return S_OK; }
    HRESULT InsertMenus(HMENU, OLEMENUGROUPWIDTHS *) override { return E_NOTIMPL; }
    HRESULT SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT SetStatusText(const char16_t *) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE leaves the key with the control, because the frame handles no accelerators.
    HRESULT TranslateAccelerator(MSG *, uint16_t) override { return S_FALSE; }

    // IOleControlSite
    HRESULT OnControlInfoChanged() override { return S_OK; }
    HRESULT LockInPlaceActive(BOOL) override { return S_OK; }
    HRESULT GetExtendedControl(IDispatch **control) override
    {
        if (control)
            *control = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TransformCoords(POINTL *himetric, POINTF *container, DWORD flags) override
    {
        constexpr DWORD HimetricToContainer = 0x4;
        constexpr DWORD ContainerToHimetric = 0x8;
        if (!himetric || !container)
            return E_POINTER;
        // Only the two direction flags are examined, and a call naming neither gets E_INVALIDARG.
        // Container coordinates are truncated to LONG before the conversion to HIMETRIC.
        if (flags & HimetricToContainer) {
            container->x = static_cast<float>(HimetricToPixels(himetric->x));
            container->y = static_cast<float>(HimetricToPixels(himetric->y));
        } else if (flags & ContainerToHimetric) {
            himetric->x = PixelsToHimetric(static_cast<LONG>(container->x));
            himetric->y = PixelsToHimetric(static_cast<LONG>(container->y));
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }
    HRESULT TranslateAccelerator(MSG *, DWORD) override { return S_FALSE; }
    HRESULT OnFocus(BOOL) override { return S_OK; }
    // The control's own pages, in a frame over the control; E_NOTIMPL for a control without
    // pages, so that its properties verb says there is nothing to show. The pages are created as
    // the control was, so that a page served by a library of ProcessFiles is found too.
    HRESULT ShowPropertyFrame() override
    {
        if (!FControl)
            return E_UNEXPECTED;
        const ComPtr<ISpecifyPropertyPages> specify = FControl->FOleObject
                                                              .As<ISpecifyPropertyPages>();
        CAUUID classes;
        // No ISpecifyPropertyPages, or a failing GetPages, means no pages. In that case the CAUUID
        // was not filled, which is why the free guard is set only after this check.
        if (!specify || FAILED(specify->GetPages(&classes)))
            return E_NOTIMPL;
        // The control allocates the page array and the caller must free it. The guard frees it on
        // every later return, including the empty list and the error returns below.
        const auto freeClasses = qScopeGuard([&classes] { CoTaskMemFree(classes.pElems); });
        if (classes.cElems == 0)
            return E_NOTIMPL;
        std::vector<ComPtr<IPropertyPage>> pages(classes.cElems);
        // If any page cannot be created, the whole call fails. An EOleSysError returns its own
        // code and any other exception becomes E_FAIL, so no exception crosses the COM boundary.
        try {
            for (uint32_t i = 0; i < classes.cElems; ++i)
                OleCheck(CreateComObj(classes.pElems[i]).As(pages[i]));
        } catch (const EOleSysError &e) {
            return e.ErrorCode();
        } catch (const Exception &) {
            return E_FAIL;
        }
        IUnknown *object = FControl->FOleObject.get();
        // One object, the control itself, is shown in a frame titled with the widget's object
        // name.
        return ShowPropertyPages(FControl, 0, 0, FControl->objectName(), 1, &object, pages, 0);
    }

    // IPropertyNotifySink
    HRESULT OnChanged(DISPID dispId) override
    {
        // Property changes made inside the control reach the widget through OnChanged, which
        // copies the flagged standard properties.
        if (FControl)
            FControl->OnChanged(dispId);
        return S_OK;
    }
    // Edits are never vetoed.
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }

    // IServiceProvider: what the container's owner offers.
    HRESULT QueryService(const GUID &service, const GUID &iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Without a ServiceQuery callback every service is refused; the out pointer was already
        // nulled.
        if (!FControl || !FControl->ServiceQuery)
            return E_NOINTERFACE;
        return FControl->ServiceQuery(service, iid, object);
    }

protected:
    // IDispatch: the ambient properties.
    HRESULT ReadProperty(DISPID member, Variant &value) override
    {
        if (!FControl)
            return E_UNEXPECTED;
        // Values are read from the widget at call time, so they follow its current palette, font
        // and enabled state. changeEvent tells the control when to read them again.
        switch (member) {
        case DISPID_AMBIENT_BACKCOLOR:
            value = static_cast<int32_t>(ToOleColor(FControl->palette().color(QPalette::Window)));
            break;
        case DISPID_AMBIENT_FORECOLOR:
            value = static_cast<int32_t>(
                    ToOleColor(FControl->palette().color(QPalette::WindowText)));
            break;
        case DISPID_AMBIENT_FONT:
            // A new OLE font object is built from the widget's font on each read.
            value = Variant::FromInterface(FontToOleFont(FControl->font()).get(), varDispatch);
            break;
        case DISPID_AMBIENT_DISPLAYNAME:
            value = FControl->objectName();
            break;
        case DISPID_AMBIENT_LOCALEID:
            value = 0x0400;
            break; // the user's default locale
        // Always reports run mode, so the control behaves as it does at run time.
        case DISPID_AMBIENT_USERMODE:
            value = true;
            break;
        case DISPID_AMBIENT_UIDEAD:
            value = !FControl->isEnabled();
            break;
        case DISPID_AMBIENT_MESSAGEREFLECT:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_SHOWHATCHING:
            value = false;
            break;
        case DISPID_AMBIENT_SUPPORTSMNEMONICS:
        case DISPID_AMBIENT_AUTOCLIP:
            value = true;
            break;
        // DISP_E_MEMBERNOTFOUND tells the control to fall back on its own default for that ambient
        // property.
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        return S_OK;
    }

private:
    TOleControl *FControl;
};

// The sink of the control's events: it answers the record's event interface as a dispatch
// interface and hands each call to the container.
class TEventDispatch final : public TDispatchByIdObject<IDispatch>
{
public:
    explicit TEventDispatch(TOleControl *control)
        : FControl(control)
    {}
    void Detach() { FControl = nullptr; }

    HRESULT Invoke(DISPID member,
                   const GUID &,
                   LCID,
                   WORD,
                   DISPPARAMS *params,
                   Variant *,
                   EXCEPINFO *excepInfo,
                   uint32_t *) override
    {
        // After Detach, events are swallowed with S_OK so the control firing them sees no error.
        if (!FControl)
            return S_OK;
        DISPPARAMS none;
        try {
            // Records below version 401 use D2InvokeEvent, which has no standard-event fallback.
            // TMOleControl sets 401, so its events take InvokeEvent.
            if (FControl->FControlData->Version < 401)
                FControl->D2InvokeEvent(member, params ? *params : none);
            else
                FControl->InvokeEvent(member, params ? *params : none);
        } catch (const Exception &e) {
            // A handler's failure goes back to the control that fired the event.
            if (excepInfo) {
                // The caller receives the exception class name and message as newly allocated
                // BSTRs. DISP_E_EXCEPTION tells it to read them from excepInfo.
                ClearExcepInfo(*excepInfo);
                excepInfo->bstrSource = SysAllocQString(QString::fromLatin1(e.ClassName()));
                excepInfo->bstrDescription = SysAllocQString(e.Message());
                excepInfo->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
        return S_OK;
    }

protected:
    void *GetInterface(const GUID &iid) override
    {
        // Answering the record's event IID with this IDispatch lets a connection point that
        // queries for its own dispinterface accept this sink. Every other IID goes to the base.
        if (FControl && FControl->FControlData && iid == FControl->FControlData->EventIID)
            return static_cast<IDispatch *>(this);
        return TDispatchByIdObject::GetInterface(iid);
    }

private:
    TOleControl *FControl;
};

// --- TEnumPropDesc ------------------------------------------------------------------------------

TEnumPropDesc::TEnumPropDesc(DISPID DispID, std::vector<TEnumValue> Values)
    : FDispID(DispID)
    , FValues(std::move(Values))
{}

int TEnumPropDesc::StringToValue(const QString &Ident) const
{
    // Names match case-insensitively. Text that matches no name is parsed as an integer, so "2"
    // gives 2 even without a name; anything else raises EOleCtrlError.
    for (const TEnumValue &value : FValues)
        if (value.Ident.compare(Ident, Qt::CaseInsensitive) == 0)
            return value.Value;
    bool ok = false;
    const int number = Ident.toInt(&ok);
    if (!ok)
        throw EOleCtrlError(QStringLiteral("Недопустимое значение свойства: %1").arg(Ident));
    return number;
}

QString TEnumPropDesc::ValueToString(int Value) const
{
    // The reverse of StringToValue: a value without a name is shown as its number, so 7 gives "7".
    for (const TEnumValue &value : FValues)
        if (value.Value == Value)
            return value.Ident;
    return QString::number(Value);
}

void TEnumPropDesc::GetStrings(const std::function<void(const QString &)> &Proc) const
{
    // Calls Proc once per name, in the order of FValues.
    for (const TEnumValue &value : FValues)
        Proc(value.Ident);
}

// --- TOleControl ----------------------------------------------------------------------------

TOleControl::TOleControl(QWidget *AOwner)
    : QWidget(AOwner)
{}

TOleControl::~TOleControl()
{
    // A second call of DestroyContainer, after a subclass destructor already ran it, finds
    // everything released and does nothing.
    DestroyContainer();
}

void TOleControl::CreateContainer()
{
    // A failure leaves nothing behind: whatever was taken so far is given back before the
    // exception leaves the constructor.
    auto undo = qScopeGuard([this] { DestroyContainer(); });

    // TMOleControl's override points FControlData at its own record; without a record,
    // construction fails.
    InitControlData();
    if (!FControlData)
        throw EOleCtrlError(QStringLiteral("Не заданы данные элемента управления"));
    ++FControlData->InstanceCount;
    // FCounted records that this instance was counted, so DestroyContainer decrements only what
    // was incremented, even when the guard runs after an early throw.
    FCounted = true;

    // Each font slot gets an OLE font from the widget's current font, and each picture slot gets a
    // blank picture. CreateControl indexes FFonts in step with FontIDs.
    for (int i = 0; i < FControlData->FontCount; ++i)
        FFonts.push_back(FontToOleFont(font()));
    for (int i = 0; i < FControlData->PictureCount; ++i)
        FPictures.push_back(CreateOlePicture(QImage()));
    FEventDispatch = MakeCom<TEventDispatch>(this);
    // The sinks exist before the object, so SetClientSiteOnce below has a site to pass.
    FSite = MakeCom<TOleControlSite>(this);

    CreateInstance();
    InitControlInterface(FOleObject.As<IUnknown>());

    OleCheck(FOleObject->GetMiscStatus(DVASPECT_CONTENT, &FMiscStatus));
    // A control that asks for its site first, or one forced by cdForceSetClientSite, gets the site
    // now, before any state is loaded. cdDeferSetClientSite overrides both and leaves the site to
    // CreateControl.
    if ((FControlData->Reserved & cdDeferSetClientSite) == 0
        && ((FMiscStatus & OLEMISC_SETCLIENTSITEFIRST) != 0
            || (FControlData->Reserved & cdForceSetClientSite) != 0))
        SetClientSiteOnce();

    // CreateControl loads or initialises the state through this interface and WriteData saves
    // through it, so a control without it is rejected.
    FOleObject.As(FPersistStream);
    if (!FPersistStream)
        throw EOleSysError(InterfaceMissing(FControlData->ClassID, "IPersistStreamInit"),
                           E_NOINTERFACE);

    if (FMiscStatus & OLEMISC_INVISIBLEATRUNTIME)
        setVisible(false);
    FAcceptsControls = (FMiscStatus & OLEMISC_SIMPLEFRAME) != 0;
    // Controls that act like labels, or that never UI-activate, take no keyboard focus.
    const bool tabStop = (FMiscStatus & (OLEMISC_ACTSLIKELABEL | OLEMISC_NOUIACTIVATE)) == 0;
    setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);

    // Gives the widget the control's natural size before it is first shown.
    RequestNewObjectLayout();
    // The cleanup is cancelled only after every step has succeeded.
    undo.dismiss();
}

void TOleControl::InitControlInterface(const ComPtr<IUnknown> &) {}

void TOleControl::CreateInstance()
{
    // CreateComObj tries the files registered by ProcessFiles before the registry.
    const ComPtr<IUnknown> object = CreateComObj(FControlData->ClassID);
    if (!object)
        throw EOleCtrlError(QStringLiteral("Элемент управления %1 не создан")
                                    .arg(GUIDToString(FControlData->ClassID)));
    object.As(FOleObject);
    if (!FOleObject)
        throw EOleSysError(InterfaceMissing(FControlData->ClassID, "IOleObject"), E_NOINTERFACE);
}

void TOleControl::SetClientSiteOnce()
{
    // Both CreateContainer and CreateControl can reach this point. The flag keeps the site from
    // being set twice and tells DestroyContainer to clear it.
    if (FClientSiteSet)
        return;
    OleCheck(FOleObject->SetClientSite(FSite.get()));
    FClientSiteSet = true;
}

void TOleControl::CreateControl()
{
    // Runs once per container. Property access, verbs, persistence and HandleNeeded all call it
    // first, so the control is ready whichever of them comes first.
    if (FConnected)
        return;
    SetClientSiteOnce();
    // State that ReadData buffered before the connection is loaded now and then dropped, so
    // WriteData afterwards saves the control's live state. Without buffered data the control
    // starts from InitNew defaults.
    if (FHasObjectData) {
        TMemoryStream data(FObjectData);
        OleCheck(FPersistStream->Load(MakeStreamAdapter(data).get()));
        FObjectData.clear();
        FHasObjectData = false;
    } else {
        OleCheck(FPersistStream->InitNew());
    }
    FOleObject.As(FOleControl);
    FOleObject.As(FControlDispatch);
    // The site becomes the property-change sink; its OnChanged feeds TOleControl::OnChanged.
    FPropConnection = InterfaceConnect(FOleObject.get(),
                                       IPropertyNotifySink::IID,
                                       static_cast<IPropertyNotifySink *>(FSite.get()));
    // GUID_NULL means the record declares no event interface, so no event sink is connected.
    if (FControlData->EventIID != GUID_NULL)
        FEventsConnection = InterfaceConnect(FOleObject.get(),
                                             FControlData->EventIID,
                                             FEventDispatch.get());
    // From here changeEvent sends widget changes to the control. The pulls below set the palette
    // and enabled state under FUpdatingStandard, so they are not sent back.
    FConnected = true;

    // The container takes the flagged standard properties from the control; from then on its
    // own changes go to the control.
    if (FControlData->Flags & cfBackColor)
        OnChanged(DISPID_BACKCOLOR);
    if (FControlData->Flags & cfForeColor)
        OnChanged(DISPID_FORECOLOR);
    if (FControlData->Flags & cfEnabled)
        OnChanged(DISPID_ENABLED);
    // Fonts go the other way: the container's fonts are put into the control's font properties.
    if (FControlData->Flags & cfFont)
        for (int i = 0; i < FControlData->FontCount; ++i)
            SetIDispatchProp(FControlData->FontIDs[i], FFonts[i].get());
    // DISPID_UNKNOWN tells the control that any ambient property may have changed, so it reads
    // them all again.
    if (FOleControl)
        FOleControl->OnAmbientPropertyChange(DISPID_UNKNOWN);
}

void TOleControl::DestroyContainer()
{
    // Teardown order: in-place deactivation, sink disconnection, Close without saving, clearing
    // the site, then releasing the interfaces. The site and event sink are detached only
    // afterwards, since the control may still call them while closing.
    if (FOleInPlaceObject)
        FOleInPlaceObject->InPlaceDeactivate();
    FOleInPlaceObject.reset();
    FOleInPlaceActiveObject.reset();
    if (FOleObject) {
        if (FControlData)
            InterfaceDisconnect(FOleObject.get(), FControlData->EventIID, FEventsConnection);
        InterfaceDisconnect(FOleObject.get(), IPropertyNotifySink::IID, FPropConnection);
        FOleObject->Close(OLECLOSE_NOSAVE);
        if (FClientSiteSet)
            FOleObject->SetClientSite(nullptr);
        FClientSiteSet = false;
    }
    FOleControl.reset();
    FControlDispatch.reset();
    FPersistStream.reset();
    FOleObject.reset();
    FFonts.clear();
    FPictures.clear();
    FConnected = false;
    if (FSite)
        FSite->Detach();
    FSite.reset();
    if (FEventDispatch)
        FEventDispatch->Detach();
    FEventDispatch.reset();
    if (FCounted) {
        FCounted = false;
        // The last instance of a class frees the enumeration descriptions that GetEnumPropDesc
        // cached in the shared record.
        if (--FControlData->InstanceCount == 0) {
            delete FControlData->EnumPropDescs;
            FControlData->EnumPropDescs = nullptr;
        }
    }
}

void TOleControl::HandleNeeded()
{
    // Nothing to do while already active, or when no object exists.
    if (FOleInPlaceObject || !FOleObject)
        return;
    CreateControl();
    // Controls that are invisible at run time are connected but never activated.
    if (FMiscStatus & OLEMISC_INVISIBLEATRUNTIME)
        return;
    const RECT bounds = ClientRect();
    OleCheck(FOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, FSite.get(), 0, this, &bounds));
    if (!FOleInPlaceObject)
        throw EOleCtrlError(QStringLiteral("Не удалось активировать элемент управления"));
    // When the control has its own window that accepts focus, the widget passes focus to it.
    if (QWidget *window = ControlWindow(); window && window->focusPolicy() != Qt::NoFocus)
        setFocusProxy(window);
}

QWidget *TOleControl::ControlWindow() const
{
    HWND window = nullptr;
    // Null before in-place activation, or when the control reports no window.
    if (FOleInPlaceObject && SUCCEEDED(FOleInPlaceObject->GetWindow(&window)))
        return window;
    return nullptr;
}

RECT TOleControl::ClientRect() const
{
    // Widget-local coordinates, so the rectangle always starts at 0,0.
    return RECT{0, 0, width(), height()};
}

void TOleControl::RequestNewObjectLayout()
{
    SIZEL extent;
    // A control that does not report its extent leaves the widget size unchanged.
    if (FOleObject && SUCCEEDED(FOleObject->GetExtent(DVASPECT_CONTENT, &extent)))
        resize(HimetricToPixels(extent.cx), HimetricToPixels(extent.cy));
}

void TOleControl::showEvent(QShowEvent *event)
{
    // A control that cannot be connected or activated is reported as the application reports
    // errors; the exception must not travel through Qt's event delivery.
    try {
        // Connection and activation happen lazily, on each show, until the control is active.
        HandleNeeded();
    } catch (const std::exception &e) {
        Application().HandleException(e);
    }
    QWidget::showEvent(event);
}

void TOleControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!FOleObject)
        return;
    // The new size goes to the object as its HIMETRIC extent and, once it is active, as both
    // position and clip rectangle.
    SIZEL extent{PixelsToHimetric(width()), PixelsToHimetric(height())};
    FOleObject->SetExtent(DVASPECT_CONTENT, &extent);
    if (FOleInPlaceObject) {
        const RECT bounds = ClientRect();
        FOleInPlaceObject->SetObjectRects(&bounds, &bounds);
    }
}

void TOleControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Nothing is sent before CreateControl. While a value is being copied in from the control, the
    // resulting widget change is not echoed back.
    if (!FConnected || FUpdatingStandard)
        return;
    switch (event->type()) {
    // The standard property, when flagged, and the ambient notification are both sent, so a
    // control reading either one sees the new colours.
    case QEvent::PaletteChange:
        if (FControlData->Flags & cfBackColor)
            PushStandardProperty(DISPID_BACKCOLOR);
        if (FControlData->Flags & cfForeColor)
            PushStandardProperty(DISPID_FORECOLOR);
        AmbientChanged(DISPID_AMBIENT_BACKCOLOR);
        AmbientChanged(DISPID_AMBIENT_FORECOLOR);
        break;
    case QEvent::FontChange:
        if (FControlData->Flags & cfFont)
            PushStandardProperty(DISPID_FONT);
        AmbientChanged(DISPID_AMBIENT_FONT);
        break;
    case QEvent::EnabledChange:
        if (FControlData->Flags & cfEnabled)
            PushStandardProperty(DISPID_ENABLED);
        AmbientChanged(DISPID_AMBIENT_UIDEAD);
        break;
    default:
        break;
    }
}

void TOleControl::AmbientChanged(DISPID DispID)
{
    if (FOleControl)
        FOleControl->OnAmbientPropertyChange(DispID);
}

void TOleControl::PushStandardProperty(DISPID DispID)
{
    // The flag is held during the put, so the control's OnChanged for the same property does not
    // copy the value back. The guard clears it even when the put throws.
    FUpdatingStandard = true;
    const auto done = qScopeGuard([this] { FUpdatingStandard = false; });
    switch (DispID) {
    case DISPID_BACKCOLOR:
        SetColorProp(DispID, QColorToTColor(palette().color(QPalette::Window)));
        break;
    case DISPID_FORECOLOR:
        SetColorProp(DispID, QColorToTColor(palette().color(QPalette::WindowText)));
        break;
    case DISPID_FONT:
        SetTFontProp(DispID, font());
        break;
    case DISPID_ENABLED:
        SetWordBoolProp(DispID, isEnabled());
        break;
    default:
        break;
    }
}

void TOleControl::OnChanged(DISPID DispID)
{
    // Ignored while a push or pull is under way, or before the dispatch is known. Font changes are
    // not copied into the widget this way.
    if (FUpdatingStandard || !FControlDispatch)
        return;
    FUpdatingStandard = true;
    const auto done = qScopeGuard([this] { FUpdatingStandard = false; });
    // Works on a copy of the current palette, so only the one colour role changes.
    QPalette colours = palette();
    switch (DispID) {
    case DISPID_BACKCOLOR:
        if (FControlData->Flags & cfBackColor) {
            colours.setColor(QPalette::Window, TColorToQColor(GetColorProp(DispID)));
            setPalette(colours);
        }
        break;
    case DISPID_FORECOLOR:
        if (FControlData->Flags & cfForeColor) {
            colours.setColor(QPalette::WindowText, TColorToQColor(GetColorProp(DispID)));
            setPalette(colours);
        }
        break;
    case DISPID_ENABLED:
        if (FControlData->Flags & cfEnabled)
            setEnabled(GetWordBoolProp(DispID));
        break;
    default:
        break;
    }
}

// --- Properties -----------------------------------------------------------------------------

ComPtr<IDispatch> TOleControl::ControlDispatch()
{
    // Connects the control on demand, so reading a property of a widget not yet shown first loads
    // its state.
    CreateControl();
    if (!FControlDispatch)
        throw EOleSysError(InterfaceMissing(FControlData->ClassID, "IDispatch"), E_NOINTERFACE);
    return FControlDispatch;
}

void TOleControl::GetProperty(DISPID Index, Variant &Value)
{
    Value = DispatchInvoke(ControlDispatch().get(), Index, DISPATCH_PROPERTYGET);
}

void TOleControl::SetProperty(DISPID Index, const Variant &Value)
{
    DispatchInvoke(ControlDispatch().get(), Index, DISPATCH_PROPERTYPUT, {Value});
}

Variant TOleControl::GetVariantProp(DISPID Index)
{
    Variant value;
    GetProperty(Index, value);
    return value;
}

uint8_t TOleControl::GetByteProp(DISPID Index)
{
    // The byte, shortint, smallint and word getters read an integer and narrow it by cast, keeping
    // only its low bits.
    return static_cast<uint8_t>(GetVariantProp(Index).AsInteger());
}
TColor TOleControl::GetColorProp(DISPID Index)
{
    return static_cast<TColor>(GetVariantProp(Index).AsInt64());
}
TColor TOleControl::GetTColorProp(DISPID Index)
{
    return GetColorProp(Index);
}
int64_t TOleControl::GetCompProp(DISPID Index)
{
    return GetVariantProp(Index).AsInt64();
}
Currency TOleControl::GetCurrencyProp(DISPID Index)
{
    return GetVariantProp(Index).AsCurrency();
}
double TOleControl::GetDoubleProp(DISPID Index)
{
    return GetVariantProp(Index).AsDouble();
}
ComPtr<IDispatch> TOleControl::GetIDispatchProp(DISPID Index)
{
    // The variant holds the reference while the interface is asked for.
    const Variant value = GetVariantProp(Index);
    ComPtr<IDispatch> result;
    // The result stays empty when the variant holds no interface or does not answer IDispatch.
    if (IUnknown *object = value.AsUnknown())
        object->QueryInterface(IDispatch::IID, result.put_void());
    return result;
}
int32_t TOleControl::GetIntegerProp(DISPID Index)
{
    return GetVariantProp(Index).AsInteger();
}
ComPtr<IUnknown> TOleControl::GetIUnknownProp(DISPID Index)
{
    return ComPtr<IUnknown>(GetVariantProp(Index).AsUnknown());
}
bool TOleControl::GetWordBoolProp(DISPID Index)
{
    return GetVariantProp(Index).AsBoolean();
}
double TOleControl::GetTDateTimeProp(DISPID Index)
{
    return GetVariantProp(Index).AsDate();
}
QFont TOleControl::GetTFontProp(DISPID Index)
{
    const ComPtr<IDispatch> font = GetIDispatchProp(Index);
    // An empty font property gives a default QFont.
    return font ? OleFontToFont(font.get()) : QFont();
}
QPixmap TOleControl::GetTPictureProp(DISPID Index)
{
    const ComPtr<IDispatch> picture = GetIDispatchProp(Index);
    return picture ? OlePictureToPicture(picture.get()) : QPixmap();
}
bool TOleControl::GetOleBoolProp(DISPID Index)
{
    return GetWordBoolProp(Index);
}
double TOleControl::GetOleDateProp(DISPID Index)
{
    return GetTDateTimeProp(Index);
}
TOleEnum TOleControl::GetOleEnumProp(DISPID Index)
{
    return GetIntegerProp(Index);
}
TOleEnum TOleControl::GetTOleEnumProp(DISPID Index)
{
    return GetIntegerProp(Index);
}
Variant TOleControl::GetOleVariantProp(DISPID Index)
{
    return GetVariantProp(Index);
}
int8_t TOleControl::GetShortIntProp(DISPID Index)
{
    return static_cast<int8_t>(GetVariantProp(Index).AsInteger());
}
float TOleControl::GetSingleProp(DISPID Index)
{
    return static_cast<float>(GetVariantProp(Index).AsDouble());
}
int16_t TOleControl::GetSmallintProp(DISPID Index)
{
    return static_cast<int16_t>(GetVariantProp(Index).AsInteger());
}
QString TOleControl::GetStringProp(DISPID Index)
{
    return GetVariantProp(Index).AsString();
}
QString TOleControl::GetWideStringProp(DISPID Index)
{
    return GetStringProp(Index);
}
uint16_t TOleControl::GetWordProp(DISPID Index)
{
    return static_cast<uint16_t>(GetVariantProp(Index).AsInteger());
}

void TOleControl::SetByteProp(DISPID Index, uint8_t Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetColorProp(DISPID Index, TColor Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetTColorProp(DISPID Index, TColor Value)
{
    SetColorProp(Index, Value);
}
void TOleControl::SetCompProp(DISPID Index, int64_t Value)
{
    SetProperty(Index, Variant(static_cast<long long>(Value)));
}
void TOleControl::SetCurrencyProp(DISPID Index, Currency Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetDoubleProp(DISPID Index, double Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetIDispatchProp(DISPID Index, IDispatch *Value)
{
    SetProperty(Index, Variant::FromInterface(Value, varDispatch));
}
void TOleControl::SetIntegerProp(DISPID Index, int32_t Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetIUnknownProp(DISPID Index, IUnknown *Value)
{
    SetProperty(Index, Variant::FromInterface(Value, varUnknown));
}
void TOleControl::SetWordBoolProp(DISPID Index, bool Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetTDateTimeProp(DISPID Index, double Value)
{
    SetProperty(Index, Variant::FromDate(Value));
}
void TOleControl::SetTFontProp(DISPID Index, const QFont &Value)
{
    SetIDispatchProp(Index, FontToOleFont(Value).get());
}
void TOleControl::SetTPictureProp(DISPID Index, const QPixmap &Value)
{
    ComPtr<IPictureDisp> picture = PictureToOlePicture(Value);
    // Pictures are put by reference (PROPERTYPUTREF), unlike the other setters.
    DispatchInvoke(ControlDispatch().get(),
                   Index,
                   DISPATCH_PROPERTYPUTREF,
                   {Variant::FromInterface(picture.get(), varDispatch)});
    // If the DispID is one of the record's PictureIDs, the picture also replaces that slot of
    // FPictures. A null PictureIDs gives an empty range, so nothing is stored.
    const DISPID *first = FControlData->PictureIDs;
    const DISPID *last = first ? first + FControlData->PictureCount : first;
    if (const DISPID *found = std::find(first, last, Index); found != last)
        FPictures[static_cast<std::size_t>(found - first)] = std::move(picture);
}
void TOleControl::SetOleBoolProp(DISPID Index, bool Value)
{
    SetWordBoolProp(Index, Value);
}
void TOleControl::SetOleDateProp(DISPID Index, double Value)
{
    SetTDateTimeProp(Index, Value);
}
void TOleControl::SetOleEnumProp(DISPID Index, TOleEnum Value)
{
    SetIntegerProp(Index, Value);
}
void TOleControl::SetTOleEnumProp(DISPID Index, TOleEnum Value)
{
    SetIntegerProp(Index, Value);
}
void TOleControl::SetOleVariantProp(DISPID Index, const Variant &Value)
{
    SetProperty(Index, Value);
}
void TOleControl::SetShortIntProp(DISPID Index, int8_t Value)
{
    SetProperty(Index, Variant(static_cast<signed char>(Value)));
}
void TOleControl::SetSingleProp(DISPID Index, float Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetSmallintProp(DISPID Index, int16_t Value)
{
    SetProperty(Index, Variant(static_cast<short>(Value)));
}
void TOleControl::SetStringProp(DISPID Index, const QString &Value)
{
    SetProperty(Index, Variant(Value));
}
void TOleControl::SetVariantProp(DISPID Index, const Variant &Value)
{
    SetProperty(Index, Value);
}
void TOleControl::SetWideStringProp(DISPID Index, const QString &Value)
{
    SetStringProp(Index, Value);
}
void TOleControl::SetWordProp(DISPID Index, uint16_t Value)
{
    SetProperty(Index, Variant(static_cast<unsigned short>(Value)));
}

Variant TOleControl::InvokeMethod(DISPID DispID, const TOleEventArgs &Args)
{
    return DispatchInvoke(ControlDispatch().get(), DispID, DISPATCH_METHOD, Args);
}

namespace {

// The standard property that carries a container's text, or none.
DISPID TextProperty(DWORD flags)
{
    // Caption wins when both flags are set.
    if (flags & cfCaption)
        return DISPID_CAPTION;
    if (flags & cfText)
        return DISPID_TEXT;
    return DISPID_UNKNOWN;
}

} // namespace

QString TOleControl::Text()
{
    const DISPID property = TextProperty(FControlData->Flags);
    // Without either flag the text lives only in FText and never reaches the control.
    return property == DISPID_UNKNOWN ? FText : GetStringProp(property);
}

void TOleControl::SetText(const QString &Value)
{
    const DISPID property = TextProperty(FControlData->Flags);
    if (property == DISPID_UNKNOWN)
        FText = Value;
    else
        SetStringProp(property, Value);
}

// --- Verbs ----------------------------------------------------------------------------------

void TOleControl::DoObjectVerb(int Verb)
{
    CreateControl();
    const RECT bounds = ClientRect();
    OleCheck(FOleObject->DoVerb(Verb, nullptr, FSite.get(), 0, this, &bounds));
}

void TOleControl::GetObjectVerbs(TStrings &List)
{
    CreateControl();
    List.Clear();
    ComPtr<IEnumOLEVERB> verbs;
    // Any result other than S_OK from EnumVerbs gives an empty list.
    if (FOleObject->EnumVerbs(verbs.put()) != S_OK || !verbs)
        return;
    OLEVERB verb;
    while (verbs->Next(1, &verb, nullptr) == S_OK) {
        const QString name = QString::fromUtf16(verb.lpszVerbName ? verb.lpszVerbName : u"");
        // The control allocated the verb name, so it is freed here once copied.
        CoTaskMemFree(verb.lpszVerbName);
        // Only non-negative verbs flagged for the container menu are listed. The verb number is
        // stored as the item's object pointer, so verb 2 is stored as pointer value 2, ready for
        // DoObjectVerb.
        if (verb.lVerb >= 0 && (verb.grfAttribs & OLEVERBATTRIB_ONCONTAINERMENU))
            List.AddObject(name,
                           UnownedObject(
                                   reinterpret_cast<void *>(static_cast<intptr_t>(verb.lVerb))));
    }
}

void TOleControl::ShowAboutBox()
{
    InvokeMethod(DISPID_ABOUTBOX);
}

void TOleControl::BrowseProperties()
{
    DoObjectVerb(OLEIVERB_PROPERTIES);
}

ComPtr<ITypeInfo> TOleControl::ControlTypeInfo()
{
    const ComPtr<IDispatch> dispatch = ControlDispatch();
    uint32_t count = 0;
    ComPtr<ITypeInfo> info;
    // Empty when the control's dispatch offers no type information.
    if (FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0
        || FAILED(dispatch->GetTypeInfo(0, 0, info.put())))
        return {};
    return info;
}

namespace {

// The type a property's getter returns, when it is a type of the control's library: the
// property's enumeration, or another described type.
ComPtr<ITypeInfo> PropertyRefType(ITypeInfo *info, DISPID dispId)
{
    TYPEATTR *attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr)))
        return {};
    // The count is copied before the attribute block is released.
    const uint16_t count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (uint16_t i = 0; i < count; ++i) {
        FUNCDESC *func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func)))
            continue;
        const auto release = qScopeGuard([info, func] { info->ReleaseFuncDesc(func); });
        // The search ends at the first getter with this id. A return type that is not user-defined
        // gives an empty pointer.
        if (func->memid == dispId && func->invkind == INVOKE_PROPERTYGET) {
            ComPtr<ITypeInfo> type;
            if (func->elemdescFunc.tdesc.vt == VT_USERDEFINED)
                info->GetRefTypeInfo(func->elemdescFunc.tdesc.hreftype, type.put());
            return type;
        }
    }
    return {};
}

// The values of an enumeration with their names; false for a type that is not one.
bool EnumValues(ITypeInfo *type, std::vector<TEnumValue> &values)
{
    TYPEATTR *attr = nullptr;
    if (FAILED(type->GetTypeAttr(&attr)))
        return false;
    const bool isEnum = attr->typekind == TKIND_ENUM;
    const uint16_t count = attr->cVars;
    type->ReleaseTypeAttr(attr);
    if (!isEnum)
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        VARDESC *var = nullptr;
        // The guard releases each VARDESC even when GetDocumentation throws. A constant without a
        // value is taken as 0.
        OleCheck(type->GetVarDesc(i, &var));
        const auto release = qScopeGuard([type, var] { type->ReleaseVarDesc(var); });
        BSTR name = nullptr;
        OleCheck(type->GetDocumentation(var->memid, &name, nullptr, nullptr, nullptr));
        values.push_back({var->lpvarValue ? var->lpvarValue->AsInteger() : 0, BStrToQString(name)});
        SysFreeString(name);
    }
    return true;
}

} // namespace

const TEnumPropDesc *TOleControl::GetEnumPropDesc(DISPID DispID)
{
    // Descriptions are cached in the class record. A deque keeps earlier elements in place when
    // new ones are added, so returned pointers stay valid until the last instance frees the cache.
    if (FControlData->EnumPropDescs)
        for (const TEnumPropDesc &desc : *FControlData->EnumPropDescs)
            if (desc.DispID() == DispID)
                return &desc;
    const ComPtr<ITypeInfo> info = ControlTypeInfo();
    const ComPtr<ITypeInfo> type = info ? PropertyRefType(info.get(), DispID) : nullptr;
    std::vector<TEnumValue> values;
    // Non-enumeration properties are not cached, so each call looks them up again through the type
    // information.
    if (!type || !EnumValues(type.get(), values))
        return nullptr;
    if (!FControlData->EnumPropDescs)
        FControlData->EnumPropDescs = new std::deque<TEnumPropDesc>;
    return &FControlData->EnumPropDescs->emplace_back(DispID, std::move(values));
}

bool TOleControl::GetHelpContext(const QString &Member, int &HelpCtx, QString &HelpFile)
{
    HelpCtx = 0;
    HelpFile.clear();
    const ComPtr<ITypeInfo> info = ControlTypeInfo();
    if (!info)
        return false;
    // MEMBERID_NIL asks for the help of the type itself when no member is named.
    MEMBERID member = MEMBERID_NIL;
    if (!Member.isEmpty()) {
        const char16_t *name = reinterpret_cast<const char16_t *>(Member.utf16());
        if (FAILED(info->GetIDsOfNames(&name, 1, &member)))
            return false;
    }
    DWORD context = 0;
    BSTR file = nullptr;
    if (FAILED(info->GetDocumentation(member, nullptr, nullptr, &context, &file)))
        return false;
    HelpFile = BStrToQString(file);
    SysFreeString(file);
    HelpCtx = static_cast<int>(context);
    // A zero context counts as no help, even when a help file is named.
    return context != 0;
}

// --- Display strings --------------------------------------------------------------------------

std::vector<std::pair<QString, DWORD>> TOleControl::PredefinedStrings(DISPID DispID)
{
    std::vector<std::pair<QString, DWORD>> result;
    const ComPtr<IPerPropertyBrowsing> browsing = ControlDispatch().As<IPerPropertyBrowsing>();
    CALPOLESTR strings;
    CADWORD cookies;
    if (!browsing || browsing->GetPredefinedStrings(DispID, &strings, &cookies) != S_OK)
        return result;
    // Each string and both arrays were allocated by the control and are freed here. A cookie
    // missing from a shorter cookie array is taken as 0.
    for (uint32_t i = 0; i < strings.cElems; ++i) {
        result.emplace_back(QString::fromUtf16(strings.pElems[i]),
                            i < cookies.cElems ? cookies.pElems[i] : 0);
        CoTaskMemFree(strings.pElems[i]);
    }
    CoTaskMemFree(strings.pElems);
    CoTaskMemFree(cookies.pElems);
    return result;
}

QString TOleControl::GetPropDisplayString(DISPID DispID)
{
    // Tried in this order: the control's own display text, then the enumeration name of the
    // current value, then the value as a string.
    if (const auto browsing = ControlDispatch().As<IPerPropertyBrowsing>()) {
        BSTR text = nullptr;
        if (browsing->GetDisplayString(DispID, &text) == S_OK) {
            const QString result = BStrToQString(text);
            SysFreeString(text);
            return result;
        }
    }
    const Variant value = GetVariantProp(DispID);
    if (const TEnumPropDesc *desc = GetEnumPropDesc(DispID))
        return desc->ValueToString(value.AsInteger());
    return value.AsString();
}

void TOleControl::GetPropDisplayStrings(DISPID DispID, TStrings &Strings)
{
    Strings.Clear();
    const auto predefined = PredefinedStrings(DispID);
    for (const auto &[text, cookie] : predefined)
        Strings.AddObject(text,
                          UnownedObject(reinterpret_cast<void *>(static_cast<uintptr_t>(cookie))));
    // Enumeration names are listed only when the control offers no predefined strings; these names
    // carry no cookie.
    if (!predefined.empty())
        return;
    if (const TEnumPropDesc *desc = GetEnumPropDesc(DispID))
        desc->GetStrings([&Strings](const QString &name) { Strings.Add(name); });
}

void TOleControl::SetPropDisplayString(DISPID DispID, const QString &Value)
{
    // A matching predefined string, compared case-insensitively, gets its value from the control
    // through the string's cookie. Otherwise the text is parsed as an enumeration name or number,
    // or put as a string.
    for (const auto &[text, cookie] : PredefinedStrings(DispID)) {
        if (text.compare(Value, Qt::CaseInsensitive) != 0)
            continue;
        Variant value;
        OleCheck(ControlDispatch().As<IPerPropertyBrowsing>()->GetPredefinedValue(DispID,
                                                                                  cookie,
                                                                                  &value));
        SetProperty(DispID, value);
        return;
    }
    if (const TEnumPropDesc *desc = GetEnumPropDesc(DispID))
        SetProperty(DispID, Variant(desc->StringToValue(Value)));
    else
        SetProperty(DispID, Variant(Value));
}

bool TOleControl::IsPropPageProperty(DISPID DispID)
{
    const ComPtr<IPerPropertyBrowsing> browsing = ControlDispatch().As<IPerPropertyBrowsing>();
    CLSID page = GUID_NULL;
    // True only when the control names a real page for the property.
    return browsing && browsing->MapPropertyToPage(DispID, &page) == S_OK && page != GUID_NULL;
}

// --- Persistence ----------------------------------------------------------------------------

void TOleControl::ReadData(TStream &Stream)
{
    // Reads everything from the current position to the end of the stream.
    QByteArray data(Stream.Size() - Stream.Position(), Qt::Uninitialized);
    Stream.ReadBuffer(data.data(), data.size());
    // A connected control loads the state at once; otherwise the bytes wait for CreateControl.
    if (FConnected) {
        TMemoryStream state(data);
        OleCheck(FPersistStream->Load(MakeStreamAdapter(state).get()));
        return;
    }
    FObjectData = std::move(data);
    FHasObjectData = true;
}

void TOleControl::WriteData(TStream &Stream)
{
    // An unconnected control writes its buffered bytes back unchanged, so loading and saving
    // without showing the widget keeps them as they were. Otherwise the control is connected and
    // saved, and passing 1 to Save clears its dirty flag.
    if (!FConnected && FHasObjectData) {
        Stream.WriteBuffer(FObjectData);
        return;
    }
    CreateControl();
    TMemoryStream state;
    OleCheck(FPersistStream->Save(MakeStreamAdapter(state).get(), 1));
    Stream.WriteBuffer(state.Bytes());
}

// --- Events ---------------------------------------------------------------------------------

namespace {

// Positional arguments arrive last first; named ones (before them) are not part of events.
TOleEventArgs EventArgs(const DISPPARAMS &Params)
{
    TOleEventArgs args;
    // The loop counts down from cArgs-1 to cNamedArgs. For 3 arguments with none named it reads
    // rgvarg[2], [1], [0], giving the arguments in declaration order.
    for (uint32_t i = Params.cArgs; i-- > Params.cNamedArgs;)
        args.push_back(Params.rgvarg[i]);
    return args;
}

} // namespace

int TOleControl::EventIndex(DISPID DispID) const
{
    const DISPID *first = FControlData->EventDispIDs;
    // A null EventDispIDs gives an empty range, so the result is -1.
    const DISPID *last = first ? first + FControlData->EventCount : first;
    const DISPID *found = std::find(first, last, DispID);
    return found != last ? static_cast<int>(found - first) : -1;
}

void TOleControl::InvokeEvent(DISPID DispID, DISPPARAMS &Params)
{
    const TOleEventArgs args = EventArgs(Params);
    const int index = EventIndex(DispID);
    // DoEvent returning true means a subclass handled the event; otherwise the standard events are
    // tried.
    if (index >= 0 && DoEvent(index, args))
        return;
    StandardEvent(DispID, args);
}

void TOleControl::D2InvokeEvent(DISPID DispID, DISPPARAMS &Params)
{
    if (const int index = EventIndex(DispID); index >= 0)
        DoEvent(index, EventArgs(Params));
}

bool TOleControl::DoEvent(int, const TOleEventArgs &)
{
    // The base class handles no event, so everything falls through to StandardEvent.
    return false;
}

void TOleControl::StandardEvent(DISPID DispID, const TOleEventArgs &Args)
{
    // Arguments the event did not supply read as 0.
    const auto arg = [&Args](std::size_t i) { return i < Args.size() ? Args[i].AsInteger() : 0; };
    switch (DispID) {
    case DISPID_CLICK:
        if (OnClick)
            OnClick(this);
        break;
    case DISPID_DBLCLICK:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case DISPID_KEYDOWN:
        if (OnKeyDown)
            OnKeyDown(this, arg(0), arg(1));
        break;
    case DISPID_KEYPRESS:
        if (OnKeyPress)
            OnKeyPress(this, arg(0));
        break;
    case DISPID_KEYUP:
        if (OnKeyUp)
            OnKeyUp(this, arg(0), arg(1));
        break;
    case DISPID_MOUSEDOWN:
        if (OnMouseDown)
            OnMouseDown(this, arg(0), arg(1), arg(2), arg(3));
        break;
    case DISPID_MOUSEMOVE:
        if (OnMouseMove)
            OnMouseMove(this, arg(1), arg(2), arg(3));
        break;
    case DISPID_MOUSEUP:
        if (OnMouseUp)
            OnMouseUp(this, arg(0), arg(1), arg(2), arg(3));
        break;
    default:
        break;
    }
}

// --- TMOleControl ---------------------------------------------------------------------------

TMOleControl::TMOleControl(QWidget *AOwner, const CLSID &AClassID)
    : TOleControl(AOwner)
    , CControlData(std::make_unique<TControlData2>())
{
    // The record belongs to this object. Version 401 routes events through InvokeEvent with the
    // standard-event fallback.
    CControlData->ClassID = AClassID;
    CControlData->Version = 401;
    CreateContainer();
}

TMOleControl::~TMOleControl()
{
    // The container lets go of the record before the record goes.
    DestroyContainer();
}

void TMOleControl::InitControlData()
{
    FControlData = CControlData.get();
}

// --- Fonts and colours ----------------------------------------------------------------------

ComPtr<IFontDisp> FontToOleFont(const QFont &Font)
{
    TOleFontDesc desc;
    desc.Name = Font.family();
    // Pixel-sized fonts are converted at 0.75 points per pixel, so 16 px gives 12 pt. The size is
    // then rounded half up into the Currency fixed point.
    const double points = Font.pointSizeF() > 0 ? Font.pointSizeF() : Font.pixelSize() * 0.75;
    desc.Size = Currency::FromRaw(static_cast<int64_t>(points * Currency::Scale + 0.5));
    desc.Bold = Font.bold();
    desc.Italic = Font.italic();
    desc.Underline = Font.underline();
    desc.Strikethrough = Font.strikeOut();
    desc.Weight = static_cast<int16_t>(Font.weight());
    return CreateOleFont(desc);
}

QFont OleFontToFont(IDispatch *OleFont)
{
    const TOleFontDesc desc = GetOleFontDesc(OleFont);
    QFont font(desc.Name);
    // The raw Currency value divided by Scale gives points.
    font.setPointSizeF(static_cast<double>(desc.Size.Value) / Currency::Scale);
    // The weight is clamped to 100–900 before the cast.
    font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(desc.Weight, 100, 900)));
    font.setItalic(desc.Italic);
    font.setUnderline(desc.Underline);
    font.setStrikeOut(desc.Strikethrough);
    return font;
}

ComPtr<IPictureDisp> PictureToOlePicture(const QPixmap &Picture)
{
    return CreateOlePicture(Picture.toImage());
}

QPixmap OlePictureToPicture(IDispatch *OlePicture)
{
    return QPixmap::fromImage(OlePictureImage(OlePicture));
}

QColor TColorToQColor(TColor Color)
{
    const auto value = static_cast<uint32_t>(Color);
    // The high bit marks a system colour index in the low byte. Only WindowText maps to black;
    // every other index maps to light grey.
    if (value & 0x80000000u) {
        // System colours: the ones a form uses for its face and text.
        constexpr uint32_t WindowText = 8;
        return (value & 0xFF) == WindowText ? QColor(Qt::black) : QColor(0xF0, 0xF0, 0xF0);
    }
    // Otherwise the low byte is red, the next green and the next blue, so 0x00FF8000 gives red 0,
    // green 0x80, blue 0xFF.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TColor QColorToTColor(const QColor &Color)
{
    // Alpha is dropped; this is the inverse of the plain-colour branch of TColorToQColor.
    return static_cast<TColor>(static_cast<uint32_t>(Color.red())
                               | (static_cast<uint32_t>(Color.green()) << 8)
                               | (static_cast<uint32_t>(Color.blue()) << 16));
}
