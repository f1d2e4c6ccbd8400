/*
 * Tests the OLE control containers of KsOleCtrls against a gauge control library. The gauge logs
 * the calls it receives (read through CallLog) and exports GaugeObjectCount, which TearDown checks
 * to be zero after each test that registered the library. TGaugeControl is a typed container built
 * on a TControlData2 record from GaugeRecord, and TMOleControl is the generic container with a
 * record of its own. The tests cover creation from the table or the registry, the order of siting
 * and connection, refused controls, property access by dispatch identifier, verbs, events, the
 * control window, saved state, ambient properties, drawing, pictures, display strings, the
 * property frame, type information, services and connections.
 */
#include "basalt/com/KsOleCtrls.h"

#include "basalt/com/KsComObj.h"
#include "outside/gauge/GaugeIntf.h"

#include "platform/com/ComActivation.h"
#include "platform/com/ComServer.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/com/PropertyFrame.h"
#include "platform/streams/Streams.h"
#include "platform/text/StringList.h"

#include "tests/basalt/controls/DialogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A container class written for the gauge, as a form's code would have one: the gauge's record
// with its events, and the component events they become.
class TGaugeControl : public TOleControl
{
public:
    // The record is stored before the container is created, because creation reads it through
    // InitControlData.
    TGaugeControl(QWidget *AOwner, TControlData2 &AData)
        : TOleControl(AOwner)
        , FData(AData)
    {
        // Called from this constructor's body rather than the base's, so the virtual
        // InitControlData resolves to this class's override.
        CreateContainer();
    }
    // Pairs with CreateContainer in the constructor.
    ~TGaugeControl() override { DestroyContainer(); }

    // Raised with the Change event's first argument read as a double.
    std::function<void(TOleControl *Sender, double Value)> OnChange;

protected:
    // The container works on the caller's record; this class keeps only a reference to it.
    void InitControlData() override { FControlData = &FData; }
    // Returning true marks the event as handled here. Returning false, for other indexes or when
    // no handler is set, leaves the event to the standard handling.
    bool DoEvent(int Index, const TOleEventArgs &Args) override
    {
        // Index 0 of the record's table is Change; Click is left to the standard events.
        if (Index != 0 || !OnChange)
            return false;
        OnChange(this, Args.at(0).AsDouble());
        return true;
    }

private:
    TControlData2 &FData;
};

// Event table of the record: index 0 is DISPID_GAUGE_CHANGE, the index DoEvent checks.
const DISPID GaugeEvents[] = {DISPID_GAUGE_CHANGE};

// The one picture property the record declares.
const DISPID GaugePictures[] = {DISPID_GAUGE_PICTURE};

// Builds the typed container's record. It starts value-initialised, so InstanceCount and
// EnumPropDescs begin at zero and null. EventCount and PictureCount match the one-entry tables
// above. Reserved carries the cd flags for site ordering.
TControlData2 GaugeRecord(const CLSID &classId, int32_t reserved = 0)
{
    TControlData2 data{};
    data.ClassID = classId;
    data.EventIID = DIID_IGaugeEvents;
    data.EventCount = 1;
    data.EventDispIDs = GaugeEvents;
    data.Version = 401;
    data.Reserved = reserved;
    data.PictureCount = 1;
    data.PictureIDs = GaugePictures;
    return data;
}

// A small picture: left half red, right half blue.
QPixmap RedBluePicture()
{
    // An 8 by 6 image filled blue, whose left four columns are then painted red.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 4, 6, Qt::red);
    return QPixmap::fromImage(image);
}

// Converts to one pixel format, so two pictures compare by colour alone.
QImage Rgb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// The gauge library under a temporary home, registered from its folder; the tables are
// process-wide, so a test that relies on a registration makes it itself.
class KsOleCtrlsTest : public ::testing::Test
{
protected:
    // Copies the gauge library to the given path under the temporary home.
    QString CopyLibrary(const QString &name)
    {
        const QString path = FHome.file(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(QStringLiteral(GAUGE_OCX), path));
        return path;
    }
    // Copies the library into "controls" and registers that folder. Remembering the path makes
    // TearDown check the library's object count.
    QString RegisterFolder()
    {
        const QString path = CopyLibrary(QStringLiteral("controls/gauge.ocx"));
        ProcessFiles(FHome.file(QStringLiteral("controls")), QStringLiteral("*.ocx"));
        FLibrary = path;
        return path;
    }
    // Every case gives back everything it took from the library.
    void TearDown() override
    {
        // A test that never registered the folder leaves the path empty and skips the count check.
        if (!FLibrary.isEmpty()) {
            EXPECT_EQ(CountsOf(FLibrary).Objects, 0);
        }
    }
    // The library as the activation loaded it (the same module: it stays loaded).
    struct LibraryCounts
    {
        long Objects;
        HRESULT CanUnload;
    };
    // Loading the path again yields the module the activation already loaded, so its exports
    // report the live counts. Missing exports give -1 and E_FAIL, and FreeLibrary drops only the
    // extra reference taken here.
    static LibraryCounts CountsOf(const QString &library)
    {
        const HMODULE module = LoadLibrary(library);
        EXPECT_NE(module, nullptr);
        const auto count = reinterpret_cast<long (*)()>(GetProcAddress(module, "GaugeObjectCount"));
        const auto canUnload = reinterpret_cast<DllCanUnloadNowFunc>(
                GetProcAddress(module, "DllCanUnloadNow"));
        LibraryCounts counts{count ? count() : -1, canUnload ? canUnload() : E_FAIL};
        FreeLibrary(module);
        return counts;
    }
    // The gauge's semicolon-separated log of calls it received.
    static QString CallLog(TOleControl &control)
    {
        // Straight from the control's dispatch, so that reading does not connect the control.
        return DispatchInvoke(control.OleObject().As<IDispatch>().get(),
                              DISPID_GAUGE_CALLLOG,
                              DISPATCH_PROPERTYGET)
                .AsString();
    }

    TestHome FHome;
    QString FLibrary;
};

// Defined first: once a test has registered the library's folder, this process creates the gauge
// from the table and no longer through the registry.
TEST_F(KsOleCtrlsTest, ControlRegisteredOnlyInTheRegistryIsCreatedThroughIt)
{
    QString file;
    // Skipped when the class is already in the table, because creation then bypasses the registry.
    if (GetComObjModuleName(CLSID_Gauge, file))
        GTEST_SKIP() << "the class is in the table already; run this test on its own";
    const QString library = CopyLibrary(QStringLiteral("registered/gauge.ocx"));
    ASSERT_EQ(RegisterInprocServer(CLSID_Gauge, library, QStringLiteral("GaugeLib.Gauge"), "Gauge"),
              S_OK);
    ASSERT_EQ(CoInitialize(), S_OK);
    // CoUninitialize runs at scope end; the inner block below destroys the gauge before the count
    // is checked.
    const auto uninitialize = qScopeGuard([] { CoUninitialize(); });
    {
        TMOleControl gauge(nullptr, CLSID_Gauge);
        gauge.SetStringProp(DISPID_GAUGE_CAPTION, QStringLiteral("Из реестра"));
        EXPECT_EQ(gauge.GetStringProp(DISPID_GAUGE_CAPTION), QStringLiteral("Из реестра"));
    }
    EXPECT_EQ(CountsOf(library).Objects, 0);
}

TEST_F(KsOleCtrlsTest, ControlRegisteredThroughProcessFilesIsCreatedFromItsFile)
{
    const QString library = RegisterFolder();
    QString file;
    ASSERT_TRUE(GetComObjModuleName(CLSID_Gauge, file));
    // The table keeps the name in the product's form, "\" between levels.
    EXPECT_EQ(QString(file).replace(u'\\', u'/'), library);
    // No registry entry and no COM initialisation: the table alone serves the class.
    TMOleControl gauge(nullptr, CLSID_Gauge);
    // "Gauge" is the caption a fresh gauge starts with.
    EXPECT_EQ(gauge.GetStringProp(DISPID_GAUGE_CAPTION), QStringLiteral("Gauge"));
    EXPECT_EQ(gauge.ControlData().Version, 401);
    EXPECT_EQ(gauge.ControlData().ClassID, CLSID_Gauge);
    // Each TMOleControl makes a record for itself, so its instance count is 1 even with two
    // containers of the class.
    EXPECT_EQ(gauge.ControlData().InstanceCount, 1);
    // A second container has a record of its own.
    TMOleControl second(nullptr, CLSID_Gauge);
    EXPECT_NE(&second.ControlData(), &gauge.ControlData());
    EXPECT_EQ(second.ControlData().InstanceCount, 1);
}

TEST_F(KsOleCtrlsTest, ClientSiteIsSetBeforeOrAfterCreationAsTheControlAndRecordAsk)
{
    RegisterFolder();
    struct Case
    {
        const char *Name;
        CLSID ClassID;
        int32_t Reserved;
        const char *AtCreation;
    };
    // Expected logs at creation: with the site given early, SetClientSite falls between
    // GetMiscStatus and GetExtent.
    const QString sited = QStringLiteral("Create;GetMiscStatus;SetClientSite;GetExtent");
    const QString unsited = QStringLiteral("Create;GetMiscStatus;GetExtent");
    // Forcing sites a plain control at creation. Deferring keeps the site away even from a control
    // that asks for it first, and wins when both flags are set.
    const Case cases[] = {
            {"plain control", CLSID_Gauge, 0, "unsited"},
            {"control asks for its site first", CLSID_GaugeSiteFirst, 0, "sited"},
            {"record forces the site", CLSID_Gauge, cdForceSetClientSite, "sited"},
            {"record defers the site", CLSID_GaugeSiteFirst, cdDeferSetClientSite, "unsited"},
            {"defer wins over force",
             CLSID_GaugeSiteFirst,
             cdDeferSetClientSite | cdForceSetClientSite,
             "unsited"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TControlData2 data = GaugeRecord(c.ClassID, c.Reserved);
        QWidget form;
        auto *gauge = new TGaugeControl(&form, data);
        // Whether this case expects the site at creation.
        const bool atCreation = QLatin1String(c.AtCreation) == QLatin1String("sited");
        EXPECT_EQ(CallLog(*gauge), atCreation ? sited : unsited);

        // Shown: the site (when not yet given) comes first, then the fresh state, the sinks, the
        // ambient properties and the in-place activation.
        form.show();
        // The calls the gauge receives once the form is shown and the control is connected.
        const QString connected = QStringLiteral(
                "InitNew;Connect(property notify);Connect(events);OnAmbientPropertyChange(-1);"
                "DoVerb(-5)");
        // Expected: the creation log, then SetClientSite only if it was deferred, then the
        // connection calls.
        EXPECT_EQ(CallLog(*gauge),
                  (atCreation ? sited : unsited) + ';'
                          + (atCreation ? QString() : QStringLiteral("SetClientSite;"))
                          + connected);
    }
}

TEST_F(KsOleCtrlsTest, ControlsWithoutTheEmbeddingInterfacesAreRefusedAndNothingLeaks)
{
    const QString library = RegisterFolder();
    struct Case
    {
        const char *Name;
        CLSID ClassID;
        const char *Interface;
    };
    const Case cases[] = {
            {"no embedded object", CLSID_GaugeNoOleObject, "IOleObject"},
            {"no stream persistence", CLSID_GaugeNoPersist, "IPersistStreamInit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget form;
        // The site is forced at creation in both cases.
        TControlData2 data = GaugeRecord(c.ClassID, cdForceSetClientSite);
        try {
            // Created with the form as parent, so a control that survived the refusal would show
            // up among the form's children.
            new TGaugeControl(&form, data);
            ADD_FAILURE() << "created";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), E_NOINTERFACE);
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Interface)))
                    << e.Message().toStdString();
        }
        // Refusal undoes everything: no child widget, record count back to 0, no live gauge
        // objects, and the library can unload.
        EXPECT_TRUE(form.findChildren<TOleControl *>().isEmpty());
        EXPECT_EQ(data.InstanceCount, 0);
        const LibraryCounts counts = CountsOf(library);
        EXPECT_EQ(counts.Objects, 0);
        EXPECT_EQ(counts.CanUnload, S_OK);
    }

    // A control that was created, connected, shown and freed with its form lets go as well.
    {
        QWidget form;
        // Owned by the form and freed with it when the block ends.
        new TMOleControl(&form, CLSID_Gauge);
        form.show();
        // One live gauge object while the form holds its control.
        EXPECT_EQ(CountsOf(library).Objects, 1);
    }
    // After the form is gone, the library's count is back to 0.
    EXPECT_EQ(CountsOf(library).Objects, 0);
    EXPECT_EQ(CountsOf(library).CanUnload, S_OK);
}

TEST_F(KsOleCtrlsTest, ClassNotRegisteredAnywhereIsReported)
{
    const CLSID unknown = MakeGUID("{0D1B5B8E-6E0B-4C33-9F0E-4A2D5F9C1E77}");
    QWidget form;
    try {
        // A class in neither the table nor the registry.
        new TMOleControl(&form, unknown);
        ADD_FAILURE() << "created";
    } catch (const EOleError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Класс %1 не зарегистрирован.").arg(GUIDToString(unknown)));
    }
    // The failed constructor leaves no child on the form.
    EXPECT_TRUE(form.findChildren<TOleControl *>().isEmpty());
}

TEST_F(KsOleCtrlsTest, PropertiesOfEachTypeAreSetAndReadBackByDispatchId)
{
    RegisterFolder();
    TMOleControl gauge(nullptr, CLSID_Gauge);
    struct Case
    {
        const char *Name;
        std::function<void()> Check;
    };
    // Detached, so the test holds exactly one reference; the guard below releases it after all
    // cases.
    IUnknown *const font = FontToOleFont(QFont(QStringLiteral("Serif"), 14)).detach();
    const auto releaseFont = qScopeGuard([font] { font->Release(); });
    const Case cases[] = {
            {"Integer",
             [&] {
                 gauge.SetIntegerProp(DISPID_GAUGE_MAX, 250);
                 EXPECT_EQ(gauge.GetIntegerProp(DISPID_GAUGE_MAX), 250);
             }},
            {"Double",
             [&] {
                 gauge.SetDoubleProp(DISPID_GAUGE_VALUE, 12.5);
                 EXPECT_EQ(gauge.GetDoubleProp(DISPID_GAUGE_VALUE), 12.5);
             }},
            {"WideString",
             [&] {
                 gauge.SetWideStringProp(DISPID_GAUGE_CAPTION, QStringLiteral("Исполнение"));
                 EXPECT_EQ(gauge.GetWideStringProp(DISPID_GAUGE_CAPTION),
                           QStringLiteral("Исполнение"));
             }},
            {"WordBool",
             [&] {
                 gauge.SetWordBoolProp(DISPID_GAUGE_SHOWTEXT, false);
                 // Written as WordBool and read as OleBool.
                 EXPECT_FALSE(gauge.GetOleBoolProp(DISPID_GAUGE_SHOWTEXT));
             }},
            {"Color",
             [&] {
                 gauge.SetColorProp(DISPID_GAUGE_BARCOLOR, 0x0000C000);
                 EXPECT_EQ(gauge.GetTColorProp(DISPID_GAUGE_BARCOLOR), 0x0000C000);
             }},
            {"Currency",
             [&] {
                 // Raw 123456789 is 12345.6789 at the scale of 10000.
                 gauge.SetCurrencyProp(DISPID_GAUGE_PRICE, Currency::FromRaw(123456789));
                 EXPECT_EQ(gauge.GetCurrencyProp(DISPID_GAUGE_PRICE), Currency::FromRaw(123456789));
             }},
            {"TDateTime",
             [&] {
                 // An OLE date whose fraction is the time of day: .75 is 18:00.
                 gauge.SetTDateTimeProp(DISPID_GAUGE_DUE, 46000.75);
                 EXPECT_EQ(gauge.GetOleDateProp(DISPID_GAUGE_DUE), 46000.75);
             }},
            {"OleEnum",
             [&] {
                 gauge.SetTOleEnumProp(DISPID_GAUGE_STYLE, gsVertical);
                 EXPECT_EQ(gauge.GetOleEnumProp(DISPID_GAUGE_STYLE), gsVertical);
             }},
            {"Single",
             [&] {
                 gauge.SetSingleProp(DISPID_GAUGE_RATIO, 0.25f);
                 EXPECT_EQ(gauge.GetSingleProp(DISPID_GAUGE_RATIO), 0.25f);
             }},
            {"Byte, ShortInt, Smallint, Word and Comp through a variant property",
             [&] {
                 // TAG holds a variant, so each width round-trips: 200 fits Byte, -100 ShortInt,
                 // -30000 Smallint, 60000 Word, and 9000000000 needs more than 32 bits for Comp.
                 gauge.SetByteProp(DISPID_GAUGE_TAG, 200);
                 EXPECT_EQ(gauge.GetByteProp(DISPID_GAUGE_TAG), 200);
                 gauge.SetShortIntProp(DISPID_GAUGE_TAG, -100);
                 EXPECT_EQ(gauge.GetShortIntProp(DISPID_GAUGE_TAG), -100);
                 gauge.SetSmallintProp(DISPID_GAUGE_TAG, -30000);
                 EXPECT_EQ(gauge.GetSmallintProp(DISPID_GAUGE_TAG), -30000);
                 gauge.SetWordProp(DISPID_GAUGE_TAG, 60000);
                 EXPECT_EQ(gauge.GetWordProp(DISPID_GAUGE_TAG), 60000);
                 gauge.SetCompProp(DISPID_GAUGE_TAG, 9000000000LL);
                 EXPECT_EQ(gauge.GetCompProp(DISPID_GAUGE_TAG), 9000000000LL);
             }},
            {"Variant keeps its type",
             [&] {
                 gauge.SetVariantProp(DISPID_GAUGE_TAG, Variant(QStringLiteral("метка")));
                 const Variant tag = gauge.GetOleVariantProp(DISPID_GAUGE_TAG);
                 // The variant comes back as a string, not converted to another type.
                 EXPECT_EQ(tag.VarType(), varUString);
                 EXPECT_EQ(tag.AsString(), QStringLiteral("метка"));
             }},
            {"IUnknown and IDispatch",
             [&] {
                 gauge.SetIUnknownProp(DISPID_GAUGE_TAG, font);
                 // The same interface pointer is returned.
                 EXPECT_EQ(gauge.GetIUnknownProp(DISPID_GAUGE_TAG).get(), font);
                 gauge.SetIDispatchProp(DISPID_GAUGE_TAG, static_cast<IDispatch *>(font));
                 EXPECT_TRUE(gauge.GetIDispatchProp(DISPID_GAUGE_TAG));
             }},
            {"TFont",
             [&] {
                 QFont serif(QStringLiteral("Serif"), 14);
                 serif.setBold(true);
                 gauge.SetTFontProp(DISPID_FONT, serif);
                 const QFont back = gauge.GetTFontProp(DISPID_FONT);
                 EXPECT_EQ(back.family(), QStringLiteral("Serif"));
                 EXPECT_EQ(back.pointSizeF(), 14.0);
                 EXPECT_TRUE(back.bold());
             }},
            {"a value the control refuses raises its message",
             [&] {
                 try {
                     // 7 is no valid style; the control's own message becomes an EOleException.
                     gauge.SetIntegerProp(DISPID_GAUGE_STYLE, 7);
                     ADD_FAILURE() << "accepted";
                 } catch (const EOleException &e) {
                     EXPECT_EQ(e.Message(), QStringLiteral("Недопустимый стиль: 7"));
                 }
                 // The refused value leaves the gsVertical that the OleEnum case set earlier.
                 EXPECT_EQ(gauge.GetOleEnumProp(DISPID_GAUGE_STYLE), gsVertical);
             }},
            {"an unknown identifier",
             [&] { EXPECT_THROW(gauge.GetIntegerProp(999), EOleSysError); }},
            {"methods",
             [&] {
                 gauge.SetDoubleProp(DISPID_GAUGE_VALUE, 10);
                 // StepBy 2.5 from 10 returns the new value, 12.5.
                 EXPECT_EQ(gauge.InvokeMethod(DISPID_GAUGE_STEPBY, {Variant(2.5)}).AsDouble(),
                           12.5);
                 gauge.SetIntegerProp(DISPID_GAUGE_MIN, 5);
                 // Reset returns the value to the minimum just set, 5.
                 gauge.InvokeMethod(DISPID_GAUGE_RESET);
                 EXPECT_EQ(gauge.GetDoubleProp(DISPID_GAUGE_VALUE), 5.0);
             }},
    };
    // All cases share one gauge and run in table order, so a later case can rely on state an
    // earlier one left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Check();
    }
}

TEST_F(KsOleCtrlsTest, VerbsOnTheContainerMenuAndCarryingOneOut)
{
    RegisterFolder();
    TMOleControl gauge(nullptr, CLSID_Gauge);
    TStringList verbs;
    gauge.GetObjectVerbs(verbs);
    // The container menu lists the control's two verbs.
    ASSERT_EQ(verbs.Count(), 2);
    EXPECT_EQ(verbs.Strings(0), QStringLiteral("Активировать"));
    EXPECT_EQ(verbs.Strings(1), QStringLiteral("Сбросить"));
    // Each entry's object slot holds the verb's number, which is what DoObjectVerb takes.
    EXPECT_EQ(reinterpret_cast<intptr_t>(verbs.Objects(1)), GAUGE_VERB_RESET);

    gauge.SetDoubleProp(DISPID_GAUGE_VALUE, 40);
    gauge.DoObjectVerb(GAUGE_VERB_RESET);
    // Reset returns the value to 0 here.
    EXPECT_EQ(gauge.GetDoubleProp(DISPID_GAUGE_VALUE), 0.0);
}

TEST_F(KsOleCtrlsTest, ClickOnTheControlRaisesComponentEventsOfADescendantOnly)
{
    RegisterFolder();
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    // Only the typed container gets an event table; the generic one builds its own record.
    TControlData2 data = GaugeRecord(CLSID_Gauge);
    auto *typed = new TGaugeControl(&form, data);
    auto *generic = new TMOleControl(&form, CLSID_Gauge);
    layout->addWidget(typed);
    layout->addWidget(generic);
    std::vector<double> changes;
    int typedClicks = 0;
    int genericClicks = 0;
    typed->OnChange = [&](TOleControl *, double value) { changes.push_back(value); };
    typed->OnClick = [&](TOleControl *) { ++typedClicks; };
    generic->OnClick = [&](TOleControl *) { ++genericClicks; };
    form.resize(240, 120);
    form.show();
    // The clicks below need the windows to be on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    for (TOleControl *control : std::initializer_list<TOleControl *>{typed, generic}) {
        // The control draws in its own child window, which fills the container.
        QWidget *window = control->ControlWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), control);
        EXPECT_EQ(window->size(), control->size());
        // Clicks three quarters of the way across, 5 pixels from the top.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() * 3 / 4, 5));
    }

    ASSERT_EQ(changes.size(), 1u);
    // One Change, from the typed container only, carrying the value 75 set by the click three
    // quarters along.
    EXPECT_EQ(changes[0], 75.0);
    EXPECT_EQ(typedClicks, 1);
    // The generic container's control saw the click too; it just has no events to raise.
    EXPECT_EQ(generic->GetDoubleProp(DISPID_GAUGE_VALUE), 75.0);
    EXPECT_EQ(genericClicks, 0);
    // The generic record names no event interface, so no component events come from it.
    EXPECT_EQ(generic->ControlData().EventIID, GUID_NULL);
    EXPECT_EQ(generic->ControlData().InstanceCount, 1);
}

TEST_F(KsOleCtrlsTest, ControlWindowFollowsTheContainer)
{
    RegisterFolder();
    QWidget form;
    // Created with no size of its own.
    auto *gauge = new TMOleControl(&form, CLSID_Gauge);
    form.show();
    QWidget *window = gauge->ControlWindow();
    ASSERT_NE(window, nullptr);
    // The control's natural size became the container's.
    EXPECT_EQ(gauge->size(), QSize(200, 40));

    gauge->resize(300, 60);
    // The window follows the container's size, and below it also follows hiding and showing.
    EXPECT_EQ(window->geometry(), QRect(0, 0, 300, 60));
    gauge->hide();
    EXPECT_FALSE(window->isVisible());
    gauge->show();
    EXPECT_TRUE(window->isVisible());
    // Focus given to the container goes to the control's window.
    EXPECT_EQ(gauge->focusProxy(), window);

    QPointer<QWidget> watched(window);
    // Deleting the container destroys the control's window too.
    delete gauge;
    EXPECT_TRUE(watched.isNull());
}

TEST_F(KsOleCtrlsTest, ControlDataSavedWithTheFormLoadsIntoANewContainer)
{
    RegisterFolder();
    TMemoryStream controlData;
    {
        // In its own block, so this gauge is gone before a new container reads its state.
        TMOleControl gauge(nullptr, CLSID_Gauge);
        gauge.SetDoubleProp(DISPID_GAUGE_VALUE, 64);
        gauge.SetWideStringProp(DISPID_GAUGE_CAPTION, QStringLiteral("Освоено"));
        gauge.SetCurrencyProp(DISPID_GAUGE_PRICE, Currency::FromRaw(50000));
        gauge.SetTOleEnumProp(DISPID_GAUGE_STYLE, gsVertical);
        gauge.SetColorProp(DISPID_GAUGE_BARCOLOR, 0x000000FF);
        gauge.WriteData(controlData);
    }
    // The saved state must not be empty.
    ASSERT_GT(controlData.Size(), 0);

    // The stream is rewound before each read.
    controlData.SetPosition(0);
    TMOleControl loaded(nullptr, CLSID_Gauge);
    // Read before the control is connected; the state is kept until then.
    loaded.ReadData(controlData);
    // The state is handed over when the control is connected, in place of a fresh one.
    loaded.show();
    EXPECT_TRUE(CallLog(loaded).contains(QLatin1String(";Load;")));
    EXPECT_FALSE(CallLog(loaded).contains(QLatin1String("InitNew")));
    EXPECT_EQ(loaded.GetDoubleProp(DISPID_GAUGE_VALUE), 64.0);
    EXPECT_EQ(loaded.GetWideStringProp(DISPID_GAUGE_CAPTION), QStringLiteral("Освоено"));
    EXPECT_EQ(loaded.GetCurrencyProp(DISPID_GAUGE_PRICE), Currency::FromRaw(50000));
    EXPECT_EQ(loaded.GetOleEnumProp(DISPID_GAUGE_STYLE), gsVertical);
    EXPECT_EQ(loaded.GetColorProp(DISPID_GAUGE_BARCOLOR), 0x000000FF);

    // Saved again unchanged, the state is the same bytes.
    TMemoryStream again;
    loaded.WriteData(again);
    // Saving the loaded state again gives identical bytes.
    EXPECT_EQ(again.Bytes(), controlData.Bytes());

    // A container that has not connected its control yet writes back what it read.
    TMOleControl unconnected(nullptr, CLSID_Gauge);
    controlData.SetPosition(0);
    // Read into a container that is never shown, so its control is never connected.
    unconnected.ReadData(controlData);
    TMemoryStream passedOn;
    unconnected.WriteData(passedOn);
    // That container passes on the bytes it read, unchanged.
    EXPECT_EQ(passedOn.Bytes(), controlData.Bytes());
}

TEST_F(KsOleCtrlsTest, AmbientFontAndEnabledStateReachTheControl)
{
    RegisterFolder();
    QWidget form;
    auto *gauge = new TMOleControl(&form, CLSID_Gauge);
    form.show();
    QFont big(QStringLiteral("Serif"), 20);
    // Font and enabled-state changes on the container reach the control as ambient-property
    // notifications with those dispatch identifiers.
    gauge->setFont(big);
    gauge->setEnabled(false);
    const QString log = CallLog(*gauge);
    EXPECT_TRUE(
            log.contains(QStringLiteral("OnAmbientPropertyChange(%1)").arg(DISPID_AMBIENT_FONT)));
    EXPECT_TRUE(
            log.contains(QStringLiteral("OnAmbientPropertyChange(%1)").arg(DISPID_AMBIENT_UIDEAD)));
    // A disabled form: the click changes nothing.
    QWidget *window = gauge->ControlWindow();
    ASSERT_NE(window, nullptr);
    // Clicked while disabled, the value stays at its starting 0.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, 5));
    EXPECT_EQ(gauge->GetDoubleProp(DISPID_GAUGE_VALUE), 0.0);
}

TEST_F(KsOleCtrlsTest, FormRenderedOffScreenShowsTheControlsDrawing)
{
    RegisterFolder();
    QWidget form;
    form.setAutoFillBackground(true);
    QPalette face = form.palette();
    // A known background colour, so pixels outside the gauge can be told apart from it.
    face.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    form.setPalette(face);
    auto *gauge = new TMOleControl(&form, CLSID_Gauge);
    // The gauge sits at (10,10) with its natural 200 by 40 size.
    gauge->move(10, 10);
    gauge->SetDoubleProp(DISPID_GAUGE_VALUE, 50);
    // 0x000000FF is red in the COLORREF order 0x00BBGGRR.
    gauge->SetColorProp(DISPID_GAUGE_BARCOLOR, 0x000000FF); // red
    // No text, so the sampled pixels show only the bar and the face.
    gauge->SetWordBoolProp(DISPID_GAUGE_SHOWTEXT, false);
    form.resize(220, 60);
    form.show();

    const QImage image = form.grab().toImage();
    // Left half of the gauge: the bar; right half: the gauge's white face; around it the form.
    EXPECT_EQ(image.pixelColor(10 + 50, 10 + 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10 + 150, 10 + 20), QColor(Qt::white));
    // (5,5) lies outside the gauge, on the form's own background.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0xF0, 0xF0, 0xF0));
    // Saves the rendered form only when KSOLECTRLS_RENDER_DIR is set.
    if (const QByteArray dir = qgetenv("KSOLECTRLS_RENDER_DIR"); !dir.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("gauge-form.png")));
}

TEST_F(KsOleCtrlsTest, PicturePropertyTravelsThroughDispatchAndControlData)
{
    RegisterFolder();
    const QPixmap picture = RedBluePicture();
    TMemoryStream controlData;
    {
        TControlData2 data = GaugeRecord(CLSID_Gauge);
        QWidget form;
        auto *gauge = new TGaugeControl(&form, data);
        // A fresh gauge has no picture.
        EXPECT_TRUE(gauge->GetTPictureProp(DISPID_GAUGE_PICTURE).isNull());
        gauge->SetTPictureProp(DISPID_GAUGE_PICTURE, picture);
        EXPECT_EQ(Rgb(gauge->GetTPictureProp(DISPID_GAUGE_PICTURE)), Rgb(picture));

        // The control holds a picture object: its kind and size in HIMETRIC.
        const ComPtr<IPicture> object = gauge->GetIDispatchProp(DISPID_GAUGE_PICTURE)
                                                .As<IPicture>();
        ASSERT_TRUE(object);
        int16_t type = 0;
        LONG height = 0;
        object->get_Type(&type);
        object->get_Height(&height);
        EXPECT_EQ(type, PICTYPE_BITMAP);
        // The height is 6 pixels expressed in HIMETRIC units.
        EXPECT_EQ(height, PixelsToHimetric(6));

        // Something that is not a picture is refused with the control's message.
        for (const Variant &other :
             {Variant::FromInterface(FontToOleFont(QFont()).get(), varDispatch),
              Variant(QStringLiteral("sky.png"))}) {
            try {
                gauge->SetVariantProp(DISPID_GAUGE_PICTURE, other);
                ADD_FAILURE() << "accepted";
            } catch (const EOleException &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Значение не является рисунком"));
            }
        }
        // The refused values leave the picture in place.
        EXPECT_EQ(Rgb(gauge->GetTPictureProp(DISPID_GAUGE_PICTURE)), Rgb(picture));
        // The picture is saved with the rest of the state.
        gauge->WriteData(controlData);
    }

    // A new container takes the picture from "ControlData".
    controlData.SetPosition(0);
    QWidget form;
    form.setAutoFillBackground(true);
    auto *loaded = new TMOleControl(&form, CLSID_Gauge);
    // Read before the form is shown; the picture arrives when the control connects.
    loaded->ReadData(controlData);
    loaded->setFixedSize(200, 40);
    form.resize(200, 40);
    form.show();
    EXPECT_EQ(Rgb(loaded->GetTPictureProp(DISPID_GAUGE_PICTURE)), Rgb(picture));
    loaded->SetWordBoolProp(DISPID_GAUGE_SHOWTEXT, false);
    // The control draws it under the (empty) bar: red on the left, blue on the right.
    const QImage image = form.grab().toImage();
    // The 8 by 6 picture fills the 200 by 40 gauge, so its red half lies left and its blue half
    // right.
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(150, 20), QColor(Qt::blue));

    // An empty picture takes it away, and so does Null.
    loaded->SetTPictureProp(DISPID_GAUGE_PICTURE, QPixmap());
    EXPECT_TRUE(loaded->GetTPictureProp(DISPID_GAUGE_PICTURE).isNull());
    loaded->SetTPictureProp(DISPID_GAUGE_PICTURE, picture);
    // So does a Null variant.
    loaded->SetVariantProp(DISPID_GAUGE_PICTURE, Null());
    EXPECT_TRUE(loaded->GetTPictureProp(DISPID_GAUGE_PICTURE).isNull());
}

TEST_F(KsOleCtrlsTest, StateSavedBeforeTheGaugeHadAPictureStillLoads)
{
    RegisterFolder();
    // The earlier layout (1) of the gauge's state: no picture after the ratio.
    QByteArray saved("GAUG");
    // Appends a value's raw bytes in host order, as the gauge's own state layout does.
    const auto put = [&saved](const auto &value) {
        saved.append(reinterpret_cast<const char *>(&value), sizeof value);
    };
    const QString caption = QStringLiteral("Старое");
    // Layout 1: after "GAUG" the fields run from here to the float at the end, with no picture
    // field.
    put(int32_t{1});
    put(42.0);
    put(int32_t{0});
    put(int32_t{100});
    // The length counts UTF-16 units, so "Старое" gives 6, followed by 12 bytes.
    put(static_cast<int32_t>(caption.size()));
    saved.append(reinterpret_cast<const char *>(caption.utf16()), caption.size() * 2);
    put(int32_t{1});
    for (uint32_t colour : {0x00B07830u, 0x00FFFFFFu, 0u})
        put(colour);
    put(int64_t{0});
    put(0.0);
    put(int32_t{gsVertical});
    put(1.0f);
    TMemoryStream controlData(saved);
    TMOleControl gauge(nullptr, CLSID_Gauge);
    gauge.ReadData(controlData);
    gauge.show();
    EXPECT_EQ(gauge.GetDoubleProp(DISPID_GAUGE_VALUE), 42.0);
    EXPECT_EQ(gauge.GetStringProp(DISPID_GAUGE_CAPTION), caption);
    EXPECT_EQ(gauge.GetOleEnumProp(DISPID_GAUGE_STYLE), gsVertical);
    // A state without the picture field loads with no picture.
    EXPECT_TRUE(gauge.GetTPictureProp(DISPID_GAUGE_PICTURE).isNull());
}

TEST_F(KsOleCtrlsTest, PropertiesAreShownAndChosenAsTheControlNamesThem)
{
    RegisterFolder();
    TMOleControl gauge(nullptr, CLSID_Gauge);

    // The control's own names for Style, each with its cookie.
    EXPECT_EQ(gauge.GetPropDisplayString(DISPID_GAUGE_STYLE), QStringLiteral("Горизонтальная"));
    TStringList names;
    gauge.GetPropDisplayStrings(DISPID_GAUGE_STYLE, names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(1), QStringLiteral("Вертикальная"));
    // Each name's object slot holds the control's cookie for it, here 1 for the second.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(names.Objects(1)), 1u);
    // The name matches regardless of case, and reading it back gives the control's own spelling.
    gauge.SetPropDisplayString(DISPID_GAUGE_STYLE, QStringLiteral("вертикальная"));
    EXPECT_EQ(gauge.GetOleEnumProp(DISPID_GAUGE_STYLE), gsVertical);
    EXPECT_EQ(gauge.GetPropDisplayString(DISPID_GAUGE_STYLE), QStringLiteral("Вертикальная"));

    // A property without names: its value as text, and text taken as the value.
    gauge.SetPropDisplayString(DISPID_GAUGE_CAPTION, QStringLiteral("Сбор"));
    // A property with no names of its own shows its value as text and takes text as its value.
    EXPECT_EQ(gauge.GetPropDisplayString(DISPID_GAUGE_CAPTION), QStringLiteral("Сбор"));
    gauge.GetPropDisplayStrings(DISPID_GAUGE_CAPTION, names);
    // For such a property the name list comes back empty.
    EXPECT_EQ(names.Count(), 0);

    // Which properties the control's page edits.
    EXPECT_TRUE(gauge.IsPropPageProperty(DISPID_GAUGE_VALUE));
    EXPECT_FALSE(gauge.IsPropPageProperty(DISPID_GAUGE_CAPTION));
}

// The properties verb shows the gauge's page in the container's frame: what a user types into
// the page reaches the gauge through "ОК" and is dropped by "Отмена"; a text that is not a number
// keeps the frame open on "ОК" and changes nothing; "Применить" waits for a change. The frame and
// its page are gone afterwards (the library's count in TearDown).
TEST_F(KsOleCtrlsTest, BrowsePropertiesEditsTheControlThroughItsPages)
{
    RegisterFolder();
    TMOleControl gauge(nullptr, CLSID_Gauge);
    // The container's object name appears in the frame's title.
    gauge.setObjectName(QStringLiteral("Gauge1"));
    gauge.resize(200, 30);
    gauge.show();
    gauge.SetDoubleProp(DISPID_GAUGE_VALUE, 10);

    // Cancel drops a valid entry, and OK with a non-number is refused. "42,5" uses the decimal
    // comma the page expects.
    const struct
    {
        QString Button;
        QString Typed;
        bool Refused;
        double Value;
    } cases[] = {{QStringLiteral("Отмена"), QStringLiteral("42,5"), false, 10},
                 {QStringLiteral("ОК"), QStringLiteral("сорок"), true, 10},
                 {QStringLiteral("ОК"), QStringLiteral("42,5"), false, 42.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Button + u' ' + c.Typed).toStdString());
        bool seen = false;
        // Runs once the property frame is open as a modal window.
        WhenModal([&](QWidget &frame) {
            seen = true;
            EXPECT_EQ(frame.windowTitle(), QStringLiteral("Свойства: Gauge1"));
            QPushButton *apply = nullptr;
            QPushButton *close = nullptr;
            QPushButton *cancel = nullptr;
            for (QPushButton *button : frame.findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("Применить"))
                    apply = button;
                if (button->text() == c.Button)
                    close = button;
                if (button->text() == QStringLiteral("Отмена"))
                    cancel = button;
            }
            auto *value = frame.findChild<QLineEdit *>(QStringLiteral("Value"));
            // Without its page or buttons the frame is rejected, so that BrowseProperties returns.
            if (!apply || !close || !cancel || !value) {
                ADD_FAILURE() << "the frame lacks its page or its buttons";
                static_cast<QDialog &>(frame).reject();
                return;
            }
            EXPECT_EQ(value->text(), QStringLiteral("10"));
            // Apply stays disabled until the page has a change.
            EXPECT_FALSE(apply->isEnabled());
            value->setFocus();
            // Ctrl+A selects the current text, so the typed text replaces it.
            QTest::keyClick(value, Qt::Key_A, Qt::ControlModifier);
            TypeText(value, c.Typed);
            EXPECT_TRUE(apply->isEnabled());
            frame.grab().save(RenderPath(QStringLiteral("PropertyFrame")));
            QTest::mouseClick(close, Qt::LeftButton);
            // A refused entry keeps the frame open; it is then closed through Cancel.
            EXPECT_EQ(frame.isVisible(), c.Refused);
            if (frame.isVisible())
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        // Returns only after the frame has closed.
        gauge.BrowseProperties();
        EXPECT_TRUE(seen);
        EXPECT_EQ(gauge.GetDoubleProp(DISPID_GAUGE_VALUE), c.Value);
    }
    // The frame was opened through the control's properties verb.
    EXPECT_TRUE(CallLog(gauge).contains(QStringLiteral("DoVerb(%1)").arg(OLEIVERB_PROPERTIES)));
}

// A frame whose pages cannot all be made from the registry shows nothing and lets go of what it
// made.
TEST_F(KsOleCtrlsTest, PropertyFrameRefusesPagesItCannotMake)
{
    const QString library = RegisterFolder();
    // Registry entries for the page and the gauge, since OleCreatePropertyFrame makes its pages
    // through the registry.
    ASSERT_EQ(RegisterInprocServer(CLSID_GaugePropPage,
                                   library,
                                   QStringLiteral("GaugeLib.GaugePropPage"),
                                   "GaugePropPage"),
              S_OK);
    ASSERT_EQ(RegisterInprocServer(CLSID_Gauge, library, QStringLiteral("GaugeLib.Gauge"), "Gauge"),
              S_OK);
    ASSERT_EQ(CoInitialize(), S_OK);
    const auto uninitialize = qScopeGuard([] { CoUninitialize(); });
    TMOleControl gauge(nullptr, CLSID_Gauge);
    // A raw pointer; the gauge keeps ownership of the object.
    IUnknown *object = gauge.OleObject().get();
    // The first page can always be made; the second is either an unregistered class or the gauge
    // itself, which is no page.
    const struct
    {
        CLSID Second;
        HRESULT Result;
    } cases[] = {
            {MakeGUID("{0E4A1C52-77D3-4C0B-9B61-2F5A8E3D6C10}"), REGDB_E_CLASSNOTREG},
            {CLSID_Gauge, E_NOINTERFACE},
    };
    for (const auto &c : cases) {
        const CLSID pages[] = {CLSID_GaugePropPage, c.Second};
        bool shown = false;
        WhenModal([&shown](QWidget &frame) {
            shown = true;
            static_cast<QDialog &>(frame).reject();
        });
        // One object and two pages; the frame returns the failure of making the second page.
        EXPECT_EQ(OleCreatePropertyFrame(
                          &gauge, 0, 0, u"Gauge1", 1, &object, 2, pages, 0, 0, nullptr),
                  c.Result);
        // Lets any window the frame posted appear, so that shown would catch it.
        QApplication::processEvents();
        EXPECT_FALSE(shown);
    }
    // Zero objects is refused as E_INVALIDARG.
    EXPECT_EQ(OleCreatePropertyFrame(
                      &gauge, 0, 0, u"", 0, nullptr, 1, &CLSID_GaugePropPage, 0, 0, nullptr),
              E_INVALIDARG);
}

TEST_F(KsOleCtrlsTest, EnumerationsAndHelpComeFromTheControlsTypeInformation)
{
    RegisterFolder();
    TControlData2 data = GaugeRecord(CLSID_Gauge);
    {
        QWidget form;
        // Both containers share one record.
        auto *gauge = new TGaugeControl(&form, data);
        auto *second = new TGaugeControl(&form, data);
        const TEnumPropDesc *style = gauge->GetEnumPropDesc(DISPID_GAUGE_STYLE);
        ASSERT_NE(style, nullptr);
        // The names come from the control's type information, and lookup ignores case. An unknown
        // name raises EOleCtrlError.
        EXPECT_EQ(style->ValueToString(gsVertical), QStringLiteral("gsVertical"));
        EXPECT_EQ(style->StringToValue(QStringLiteral("GSHORIZONTAL")), gsHorizontal);
        EXPECT_THROW(style->StringToValue(QStringLiteral("gsDiagonal")), EOleCtrlError);
        // Kept in the record, for every container of the class.
        EXPECT_EQ(second->GetEnumPropDesc(DISPID_GAUGE_STYLE), style);
        // Properties of other types have none.
        EXPECT_EQ(gauge->GetEnumPropDesc(DISPID_GAUGE_VALUE), nullptr);
        EXPECT_EQ(gauge->GetEnumPropDesc(999), nullptr);

        struct Case
        {
            const char *Member;
            bool Found;
            int Context;
        };
        // Lookup ignores case, as "style" shows. An empty name gives the class's own help context.
        // A member without a help context, and an unknown one, both give false with the context
        // set to 0.
        const Case cases[] = {{"Value", true, int(GaugeHelpContextValue)},
                              {"style", true, int(GaugeHelpContextStyle)},
                              {"", true, int(GaugeHelpContextGauge)},
                              {"Caption", false, 0},
                              {"NoSuchMember", false, 0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Member);
            int context = -1;
            QString file;
            EXPECT_EQ(gauge->GetHelpContext(QLatin1String(c.Member), context, file), c.Found);
            EXPECT_EQ(context, c.Context);
            if (c.Found) {
                // Found entries also name the gauge's help file.
                EXPECT_EQ(file, QString::fromUtf16(GaugeHelpFile));
            }
        }
    }
    // The descriptions go with the last container.
    EXPECT_EQ(data.InstanceCount, 0);
    EXPECT_EQ(data.EnumPropDescs, nullptr);
}

TEST_F(KsOleCtrlsTest, ControlReachesTheOwnersServicesAndListsItsConnections)
{
    RegisterFolder();
    QWidget form;
    TControlData2 data = GaugeRecord(CLSID_Gauge);
    auto *typed = new TGaugeControl(&form, data);
    auto *generic = new TMOleControl(&form, CLSID_Gauge);
    form.show();

    // The control asks its site for a service: none until the owner answers.
    const auto queryService = [](TOleControl *control, const GUID &service) {
        ComPtr<IOleClientSite> site;
        OleCheck(control->OleObject()->GetClientSite(site.put()));
        ComPtr<IFontDisp> font;
        const HRESULT hr = site.As<IServiceProvider>()->QueryService(service,
                                                                     IFontDisp::IID,
                                                                     font.put_void());
        EXPECT_EQ(bool(font), SUCCEEDED(hr));
        return hr;
    };
    const GUID fonts = MakeGUID("{B0B7D9A6-4C1F-4E61-9B77-5E2A0E4C4F10}");
    // Without ServiceQuery, the owner answers no service.
    EXPECT_EQ(queryService(typed, fonts), E_NOINTERFACE);
    // The handler answers the one service it knows and refuses all others.
    typed->ServiceQuery = [&fonts](const GUID &service, const GUID &iid, void **obj) {
        if (service != fonts)
            return E_NOINTERFACE;
        return FontToOleFont(QFont()).get()->QueryInterface(iid, obj);
    };
    EXPECT_EQ(queryService(typed, fonts), S_OK);
    EXPECT_EQ(queryService(typed, GUID_NULL), E_NOINTERFACE);

    // The control's outgoing interfaces, and who listens: the typed container to both, the
    // generic one to property changes only.
    const auto listeners = [](TOleControl *control) {
        std::vector<int> counts;
        ComPtr<IEnumConnectionPoints> points;
        OleCheck(control->OleObject().As<IConnectionPointContainer>()->EnumConnectionPoints(
                points.put()));
        IConnectionPoint *point = nullptr;
        while (points->Next(1, &point, nullptr) == S_OK) {
            ComPtr<IEnumConnections> connections;
            OleCheck(point->EnumConnections(connections.put()));
            point->Release();
            int count = 0;
            for (CONNECTDATA item; connections->Next(1, &item, nullptr) == S_OK; ++count)
                item.pUnk->Release();
            counts.push_back(count);
        }
        return counts;
    };
    // The typed container listens at both points, the generic one only at the second.
    EXPECT_EQ(listeners(typed), (std::vector<int>{1, 1}));
    EXPECT_EQ(listeners(generic), (std::vector<int>{0, 1}));
}

TEST_F(KsOleCtrlsTest, ContainerTextIsTheControlsCaptionWhenTheRecordSaysSo)
{
    RegisterFolder();
    // Runs once without flags and once with cfCaption.
    for (const DWORD flags : {DWORD{0}, cfCaption}) {
        SCOPED_TRACE(flags);
        TControlData2 data = GaugeRecord(CLSID_Gauge);
        data.Flags = flags;
        QWidget form;
        auto *gauge = new TGaugeControl(&form, data);
        gauge->SetText(QStringLiteral("Готово"));
        // The text set on the container reads back in both cases.
        EXPECT_EQ(gauge->Text(), QStringLiteral("Готово"));
        // With cfCaption, SetText writes the control's caption; without it the caption stays
        // "Gauge".
        EXPECT_EQ(gauge->GetStringProp(DISPID_GAUGE_CAPTION),
                  flags ? QStringLiteral("Готово") : QStringLiteral("Gauge"));
        gauge->SetStringProp(DISPID_GAUGE_CAPTION, QStringLiteral("Сбор"));
        // With cfCaption, a caption set on the control also changes the container's text; without
        // it the text keeps "Готово".
        EXPECT_EQ(gauge->Text(), flags ? QStringLiteral("Сбор") : QStringLiteral("Готово"));
    }
}

TEST_F(KsOleCtrlsTest, OlderRecordLayoutRaisesOnlyTheEventsOfItsTable)
{
    RegisterFolder();
    QWidget form;
    TControlData2 data = GaugeRecord(CLSID_Gauge);
    // Version 300 is the older record layout.
    data.Version = 300;
    auto *gauge = new TGaugeControl(&form, data);
    std::vector<double> changes;
    int clicks = 0;
    gauge->OnChange = [&](TOleControl *, double value) { changes.push_back(value); };
    gauge->OnClick = [&](TOleControl *) { ++clicks; };
    form.show();
    QWidget *window = gauge->ControlWindow();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, 5));
    // Change is still raised, with 50 from a click in the middle. Click is not raised through the
    // older layout's table.
    EXPECT_EQ(changes, std::vector<double>{50.0});
    EXPECT_EQ(clicks, 0);
}

} // namespace
