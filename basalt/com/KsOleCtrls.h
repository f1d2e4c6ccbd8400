#pragma once

#include "basalt/basalt_export.h"

#include "platform/com/OleControlIntf.h"
#include "platform/com/OlePicture.h"
#include "platform/core/Currency.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <QByteArray>
#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TStream;
class TStrings;

// Hosting embedded controls on forms. TOleControl is the container: a widget that creates the
// control object of its record's class (through CreateComObj, so a control whose library was
// registered with ProcessFiles needs no registry entry) and acts as its client site, in-place site,
// frame and control site. It reaches the control's properties and methods by dispatch identifier,
// turns the control's events into component events of a descendant, keeps the control's state as
// "ControlData" (ReadData / WriteData) and tells the control the form's font, colours and enabled
// state as ambient properties. It shows the control's properties to a user as the control names
// them (display strings, named values, enumerations from its type information, help topics) and
// offers the control the services its owner answers (ServiceQuery). TMOleControl hosts any control
// class given by identifier, without events.
//
// The control draws into a child widget of the container: in-place activation passes the
// container as the parent window, the control creates its window inside it, and the container
// keeps it at its own size and passes the focus to it. It is shown and hidden with the container
// and freed when the container is.
//
// Main (GUI) thread only. Errors are exceptions: EOleError and EOleSysError from the COM layer,
// EOleCtrlError for the container's own.

QOR_DECLARE_EXCEPTION(EOleCtrlError, EOleError);

// A colour as the form keeps it: 0x00BBGGRR, or a system colour (0x80000000 + index).
using TColor = int32_t;
using TOleEnum = int32_t;

// The standard properties of the control that follow the container (TControlData2::Flags).
inline constexpr DWORD cfBackColor = 0x01;
inline constexpr DWORD cfForeColor = 0x02;
inline constexpr DWORD cfFont = 0x04;
inline constexpr DWORD cfEnabled = 0x08;
inline constexpr DWORD cfCaption = 0x10;
inline constexpr DWORD cfText = 0x20;

// When the client site is given to the control (TControlData2::Reserved): forced right after
// creation, or deferred until the control is connected whatever the control asks for.
inline constexpr int32_t cdForceSetClientSite = 0x01;
inline constexpr int32_t cdDeferSetClientSite = 0x02;

// One value of an enumerated property: its number and its name.
struct TEnumValue
{
    int Value = 0;
    QString Ident;
};

// The names and values of an enumerated property, as the control's type information lists them.
class BASALT_EXPORT TEnumPropDesc
{
public:
    TEnumPropDesc(DISPID DispID, std::vector<TEnumValue> Values);
    DISPID DispID() const { return FDispID; }
    // The value named Ident (ignoring case); the number itself when Ident is one; else raises
    // EOleCtrlError.
    int StringToValue(const QString &Ident) const;
    // The name of the value; its number as text when it has none.
    QString ValueToString(int Value) const;
    void GetStrings(const std::function<void(const QString &)> &Proc) const;

private:
    DISPID FDispID;
    std::vector<TEnumValue> FValues;
};

// What a container knows of its control's class: the class and event interface, the event table,
// the standard properties that follow the container, the font and picture properties, and the
// client-site flags. A descendant's record is static and shared by its containers; InstanceCount
// counts them.
struct TControlData2
{
    CLSID ClassID;
    GUID EventIID;
    int32_t EventCount;
    const DISPID *EventDispIDs;
    DWORD Flags;
    int32_t Version;
    int32_t FontCount;
    const DISPID *FontIDs;
    int32_t PictureCount;
    const DISPID *PictureIDs;
    int32_t Reserved;
    int32_t InstanceCount;
    // Built on demand by GetEnumPropDesc, freed with the last container; a description stays
    // where it is while others are added.
    std::deque<TEnumPropDesc> *EnumPropDescs;
    int32_t FirstEventOfs;
};
using PControlData2 = TControlData2 *;

// The arguments of one event of the control, in their declaration order.
using TOleEventArgs = std::vector<Variant>;

// Answers a service the control asks its site for (IServiceProvider::QueryService): S_OK with
// the object, or E_NOINTERFACE for a service the owner does not offer.
using TServiceQuery = std::function<HRESULT(const GUID &Service, const GUID &Iid, void **Obj)>;

class TOleControlSite;
class TEventDispatch;

class BASALT_EXPORT TOleControl : public QWidget
{
    friend class TOleControlSite;
    friend class TEventDispatch;

public:
    ~TOleControl() override;

    // --- Properties by dispatch identifier. Each connects the control first (CreateControl).
    // Failures raise EOleException with the control's own message, or EOleSysError.
    void GetProperty(DISPID Index, Variant &Value);
    void SetProperty(DISPID Index, const Variant &Value);

    uint8_t GetByteProp(DISPID Index);
    TColor GetColorProp(DISPID Index);
    TColor GetTColorProp(DISPID Index);
    int64_t GetCompProp(DISPID Index);
    Currency GetCurrencyProp(DISPID Index);
    double GetDoubleProp(DISPID Index);
    ComPtr<IDispatch> GetIDispatchProp(DISPID Index);
    int32_t GetIntegerProp(DISPID Index);
    ComPtr<IUnknown> GetIUnknownProp(DISPID Index);
    bool GetWordBoolProp(DISPID Index);
    double GetTDateTimeProp(DISPID Index);
    QFont GetTFontProp(DISPID Index);
    // The control's picture (an empty pixmap when it has none).
    QPixmap GetTPictureProp(DISPID Index);
    bool GetOleBoolProp(DISPID Index);
    double GetOleDateProp(DISPID Index);
    TOleEnum GetOleEnumProp(DISPID Index);
    TOleEnum GetTOleEnumProp(DISPID Index);
    Variant GetOleVariantProp(DISPID Index);
    int8_t GetShortIntProp(DISPID Index);
    float GetSingleProp(DISPID Index);
    int16_t GetSmallintProp(DISPID Index);
    QString GetStringProp(DISPID Index);
    Variant GetVariantProp(DISPID Index);
    QString GetWideStringProp(DISPID Index);
    uint16_t GetWordProp(DISPID Index);

    void SetByteProp(DISPID Index, uint8_t Value);
    void SetColorProp(DISPID Index, TColor Value);
    void SetTColorProp(DISPID Index, TColor Value);
    void SetCompProp(DISPID Index, int64_t Value);
    void SetCurrencyProp(DISPID Index, Currency Value);
    void SetDoubleProp(DISPID Index, double Value);
    void SetIDispatchProp(DISPID Index, IDispatch *Value);
    void SetIntegerProp(DISPID Index, int32_t Value);
    void SetIUnknownProp(DISPID Index, IUnknown *Value);
    void SetWordBoolProp(DISPID Index, bool Value);
    void SetTDateTimeProp(DISPID Index, double Value);
    void SetTFontProp(DISPID Index, const QFont &Value);
    // Hands the control a picture object holding Value (by reference, as pictures are given);
    // for one of the record's picture properties the container keeps that object.
    void SetTPictureProp(DISPID Index, const QPixmap &Value);
    void SetOleBoolProp(DISPID Index, bool Value);
    void SetOleDateProp(DISPID Index, double Value);
    void SetOleEnumProp(DISPID Index, TOleEnum Value);
    void SetTOleEnumProp(DISPID Index, TOleEnum Value);
    void SetOleVariantProp(DISPID Index, const Variant &Value);
    void SetShortIntProp(DISPID Index, int8_t Value);
    void SetSingleProp(DISPID Index, float Value);
    void SetSmallintProp(DISPID Index, int16_t Value);
    void SetStringProp(DISPID Index, const QString &Value);
    void SetVariantProp(DISPID Index, const Variant &Value);
    void SetWideStringProp(DISPID Index, const QString &Value);
    void SetWordProp(DISPID Index, uint16_t Value);

    // Calls a method of the control with its arguments in declaration order.
    Variant InvokeMethod(DISPID DispID, const TOleEventArgs &Args = {});

    // Carries out a verb of the control (OLEIVERB_... or one of its own).
    void DoObjectVerb(int Verb);
    // The verbs the control offers on a container's menu (its own, numbered 0 and up): the names,
    // each with its number as the line's object.
    void GetObjectVerbs(TStrings &List);
    // The control's about box (its DISPID_ABOUTBOX method) and its property pages (the
    // properties verb; a control whose pages need a frame the container does not have fails
    // with its error).
    void ShowAboutBox();
    void BrowseProperties();
    // The description of an enumerated property (its type in the control's type information is
    // an enumeration), or nullptr when the property is not one or the control describes no
    // types. Descriptions are kept in the record for all its containers.
    const TEnumPropDesc *GetEnumPropDesc(DISPID DispID);
    // The help topic of a member of the control (empty Member: of the control itself) from its
    // type information: true with the context and the help file when it has one.
    bool GetHelpContext(const QString &Member, int &HelpCtx, QString &HelpFile);

    // A property's value as a user reads it: the control's own text, else the name of the
    // enumeration value, else the value as text.
    QString GetPropDisplayString(DISPID DispID);
    // The values a user may choose for a property: the control's named values (each with its
    // cookie as the line's object), else the names of the enumeration; none for another.
    void GetPropDisplayStrings(DISPID DispID, TStrings &Strings);
    // Sets a property from what a user chose or typed: a named value of the control, a name
    // of the enumeration (or its number), else the text itself. An unknown name of an
    // enumeration raises EOleCtrlError.
    void SetPropDisplayString(DISPID DispID, const QString &Value);
    // Whether one of the control's property pages edits the property.
    bool IsPropPageProperty(DISPID DispID);

    // "ControlData": the control's saved state. ReadData takes the whole stream as the state the
    // control starts with when it is connected (at once when it already is); WriteData writes the
    // state of the connected control, or the state read and not yet used.
    void ReadData(TStream &Stream);
    void WriteData(TStream &Stream);
    // Connects the control (client site, state, sinks) and activates it in place; done when the
    // container is first shown. Raises when the control cannot be activated.
    void HandleNeeded();

    // The container's text: the control's caption (cfCaption) or text (cfText) when the record
    // flags one of them, else the container's own.
    QString Text();
    void SetText(const QString &Value);

    // The control object and its dispatch interface.
    const ComPtr<IOleObject> &OleObject() const { return FOleObject; }
    ComPtr<IDispatch> ControlDispatch();
    DWORD MiscStatus() const { return FMiscStatus; }
    // Whether the control is a simple frame, which takes child controls.
    bool AcceptsControls() const { return FAcceptsControls; }
    // The window the control draws into, while it is active in place.
    QWidget *ControlWindow() const;

    // The standard events of the control (click, double click, keys, mouse). Key: the virtual key
    // (KeyPress: the character), Shift: the shift state bits, Button: the mouse button bits.
    std::function<void(TOleControl *Sender)> OnClick;
    std::function<void(TOleControl *Sender)> OnDblClick;
    std::function<void(TOleControl *Sender, int Key, int Shift)> OnKeyDown;
    std::function<void(TOleControl *Sender, int Key)> OnKeyPress;
    std::function<void(TOleControl *Sender, int Key, int Shift)> OnKeyUp;
    std::function<void(TOleControl *Sender, int Button, int Shift, int X, int Y)> OnMouseDown;
    std::function<void(TOleControl *Sender, int Shift, int X, int Y)> OnMouseMove;
    std::function<void(TOleControl *Sender, int Button, int Shift, int X, int Y)> OnMouseUp;
    // The services the container offers its control; unset: none.
    TServiceQuery ServiceQuery;

protected:
    // The widget only; the most derived class's constructor then calls CreateContainer, so that
    // its InitControlData is the one that runs.
    explicit TOleControl(QWidget *AOwner);

    // Creates the control object and prepares the container (the order matters to controls):
    // InitControlData and the instance count; the font objects; the event sink; CreateInstance
    // (a class that is not registered, a library or factory failure, a missing object or one
    // without IOleObject raise and the container is not created); InitControlInterface; the
    // miscellaneous status, and the client site when the control asks for it first or Reserved
    // forces it (unless Reserved defers it); IPersistStreamInit (required); visibility, child
    // controls and tab stop from the status; the control's own size.
    void CreateContainer();
    // Sets FControlData to the descendant's record.
    virtual void InitControlData() = 0;
    // Lets a descendant take its typed interface of the control.
    virtual void InitControlInterface(const ComPtr<IUnknown> &Obj);
    // Creates the control object (CreateComObj of the record's class) and takes its IOleObject.
    virtual void CreateInstance();
    // Connects the control once: client site, saved state or a fresh one, the property-change
    // sink, the event sink when EventIID is set, the flagged standard properties, the ambient
    // properties.
    void CreateControl();

    // An event of the control: its position in the record's event table goes to DoEvent; a
    // standard event outside the table goes to StandardEvent.
    virtual void InvokeEvent(DISPID DispID, DISPPARAMS &Params);
    // An event of a control whose record has the older layout (Version below 401): such a
    // record lists every event its container raises, so only the table's events go to DoEvent.
    virtual void D2InvokeEvent(DISPID DispID, DISPPARAMS &Params);
    // A descendant raises its component event for the event at Index of the record's table;
    // true when it had a handler.
    virtual bool DoEvent(int Index, const TOleEventArgs &Args);
    // Click, double click, key and mouse events of the control to the On... handlers.
    virtual void StandardEvent(DISPID DispID, const TOleEventArgs &Args);

    // A bindable property of the control changed (the property-change sink).
    virtual void OnChanged(DISPID DispID);

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Gives everything back to the control and the record (once; the destructor does it, and a
    // class whose record dies before the base part calls it first).
    void DestroyContainer();

    PControlData2 FControlData = nullptr;

private:
    void SetClientSiteOnce();
    void AmbientChanged(DISPID DispID);
    void PushStandardProperty(DISPID DispID);
    void RequestNewObjectLayout();
    RECT ClientRect() const;
    // The type information of the control's dispatch interface, or none.
    ComPtr<ITypeInfo> ControlTypeInfo();
    // The control's named values of a property, and their cookies.
    std::vector<std::pair<QString, DWORD>> PredefinedStrings(DISPID DispID);
    // The position of DispID in the record's event table, or -1.
    int EventIndex(DISPID DispID) const;

    ComPtr<TOleControlSite> FSite;
    ComPtr<TEventDispatch> FEventDispatch;
    ComPtr<IOleObject> FOleObject;
    ComPtr<IPersistStreamInit> FPersistStream;
    ComPtr<IOleControl> FOleControl;
    ComPtr<IDispatch> FControlDispatch;
    ComPtr<IOleInPlaceObject> FOleInPlaceObject;
    ComPtr<IOleInPlaceActiveObject> FOleInPlaceActiveObject;
    std::vector<ComPtr<IDispatch>> FFonts;
    std::vector<ComPtr<IPictureDisp>> FPictures;
    DWORD FMiscStatus = 0;
    DWORD FPropConnection = 0;
    DWORD FEventsConnection = 0;
    bool FClientSiteSet = false;
    bool FConnected = false;
    bool FAcceptsControls = false;
    bool FCounted = false;
    bool FUpdatingStandard = false;
    bool FHasObjectData = false;
    QByteArray FObjectData;
    QString FText;
};

// A container for any control class given by its identifier, with its own zero-filled record
// (ClassID the identifier, Version 401, no events, no flags).
class BASALT_EXPORT TMOleControl : public TOleControl
{
public:
    TMOleControl(QWidget *AOwner, const CLSID &AClassID);
    ~TMOleControl() override;

    const TControlData2 &ControlData() const { return *CControlData; }

protected:
    void InitControlData() override;

private:
    std::unique_ptr<TControlData2> CControlData;
};

// A font and the font object that dispatch interfaces speak (IFontDisp).
BASALT_EXPORT ComPtr<IFontDisp> FontToOleFont(const QFont &Font);
BASALT_EXPORT QFont OleFontToFont(IDispatch *OleFont);
// A picture and the picture object that dispatch interfaces speak (IPictureDisp).
BASALT_EXPORT ComPtr<IPictureDisp> PictureToOlePicture(const QPixmap &Picture);
BASALT_EXPORT QPixmap OlePictureToPicture(IDispatch *OlePicture);
// Colours between the form (TColor, system colours included) and Qt.
BASALT_EXPORT QColor TColorToQColor(TColor Color);
BASALT_EXPORT TColor QColorToTColor(const QColor &Color);
