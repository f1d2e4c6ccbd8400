/*
 * Exercises the host-side COM helpers against small in-test objects: an IStream adapter over a
 * memory stream, connection points that deliver dispatch calls to sinks, their enumerators, and
 * the picture and font objects. TSink turns each Invoke into a callback, and TSource offers two
 * connection points held in a TConnectionPointList, which the tests fire and inspect directly.
 * Reference counts are checked to show which party holds a sink at each step.
 */
#include "platform/com/OleHost.h"

#include "platform/com/OlePicture.h"

#include "platform/streams/Streams.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(OleHostTest, StreamAdapterMovesBytesOfThePlatformStream)
{
    TMemoryStream memory;
    const ComPtr<IStream> stream = MakeStreamAdapter(memory);
    uint32_t done = 0;
    ASSERT_EQ(stream->Write("state", 5, &done), S_OK);
    EXPECT_EQ(done, 5u);
    // Preset to 99 so that the check proves Seek wrote the new position.
    uint64_t position = 99;
    ASSERT_EQ(stream->Seek(1, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position, 1u);

    // Fewer bytes than asked: S_FALSE with the count, as a reader of a saved state expects.
    char buffer[10] = {};
    // After seeking to 1, four of the five bytes remain, so a 10-byte read returns 4 and S_FALSE.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &done), S_FALSE);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("tate"));

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.cbSize, 5u);
    // Origin 7 is none of the SET, CUR and END origins.
    EXPECT_EQ(stream->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(memory.Bytes(), QByteArray("state"));
}

// A dispatch sink that runs a callback for each call.
class TSink final : public TDispatchByIdObject<IDispatch>
{
public:
    explicit TSink(std::function<void(DISPID, const DISPPARAMS &)> call)
        : FCall(std::move(call))
    {}
    HRESULT Invoke(DISPID member,
                   const GUID &,
                   LCID,
                   WORD,
                   DISPPARAMS *params,
                   Variant *,
                   EXCEPINFO *,
                   uint32_t *) override
    {
        // Every call is handed to the callback and reported as success; the result, exception and
        // argument-error outputs are left untouched.
        FCall(member, *params);
        return S_OK;
    }

protected:
    void *GetInterface(const GUID &iid) override
    {
        // Answering EventsIID with IDispatch lets a connection point for that interface accept the
        // sink; any other IID goes to the base lookup.
        return iid == EventsIID ? static_cast<IDispatch *>(this)
                                : TDispatchByIdObject::GetInterface(iid);
    }

public:
    static constexpr GUID EventsIID = MakeGUID("{3B0C5A41-2C7E-4D0B-9D53-7A1E0E6F2B90}");

private:
    std::function<void(DISPID, const DISPPARAMS &)> FCall;
};

// The connection points of an object as its host uses them.
class TSource final : public TInterfacedObject<IConnectionPointContainer>
{
public:
    TSource()
    {
        // The events point is added before the property-notify point, and the enumerator test
        // expects them in that order.
        FPoints.Add(this, TSink::EventsIID);
        FPoints.Add(this, IPropertyNotifySink::IID);
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints **points) override
    {
        return FPoints.Enum(points);
    }
    HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **point) override
    {
        return FPoints.Find(iid, point);
    }
    // Public so the tests can fire events and count sinks directly.
    TConnectionPointList FPoints;
};

TEST(OleHostTest, ConnectionPointsCallTheirSinksInOrderAndLetThemGo)
{
    const ComPtr<TSource> source = MakeCom<TSource>();
    std::vector<QString> calls;
    DWORD second = 0;
    const ComPtr<TSink> first = MakeCom<TSink>([&](DISPID id, const DISPPARAMS &params) {
        // Arguments arrive last first.
        calls.push_back(QStringLiteral("first %1 %2,%3")
                                .arg(id)
                                .arg(params.rgvarg[1].AsString(), params.rgvarg[0].AsString()));
        // A sink may disconnect another one while the event is delivered.
        InterfaceDisconnect(source.get(), TSink::EventsIID, second);
    });
    const ComPtr<TSink> other = MakeCom<TSink>([&](DISPID id, const DISPPARAMS &) {
        calls.push_back(QStringLiteral("other %1").arg(id));
    });

    // A cookie of zero means the connection failed, as the failing connect further down shows.
    const DWORD firstCookie = InterfaceConnect(source.get(), TSink::EventsIID, first.get());
    second = InterfaceConnect(source.get(), TSink::EventsIID, other.get());
    EXPECT_NE(firstCookie, 0u);
    EXPECT_NE(second, 0u);
    source->FPoints.FireDispatch(TSink::EventsIID, 7, {Variant("a"), Variant("b")});
    // The second sink still receives the event although the first disconnected it during delivery,
    // so delivery goes to the sinks connected when firing began.
    EXPECT_EQ(calls, (std::vector<QString>{"first 7 a,b", "other 7"}));
    // InterfaceDisconnect clears the cookie variable it is given, and the point is left with one
    // sink.
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(source->FPoints.Point(TSink::EventsIID)->SinkCount(), 1);

    // Errors a host meets: an interface the object has no point for, a sink without the
    // interface, a cookie it does not know.
    EXPECT_EQ(InterfaceConnect(source.get(), IPropertyNotifySink::IID, first.get()), 0u);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(TSink::EventsIID, point.put()), S_OK);
    DWORD cookie = 0;
    const ComPtr<TSource> notASink = MakeCom<TSource>();
    // A TSource offers no EventsIID interface, so the point refuses it as a sink.
    EXPECT_EQ(point->Advise(notASink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);

    // The point holds the sink until it is unadvised.
    EXPECT_EQ(first->RefCount(), 2u);
    // Disconnecting clears the cookie variable passed in, so a copy is used to keep firstCookie
    // intact.
    DWORD firstConnection = firstCookie;
    InterfaceDisconnect(source.get(), TSink::EventsIID, firstConnection);
    EXPECT_EQ(first->RefCount(), 1u);
}

TEST(OleHostTest, EnumeratorsListPointsAndConnectionsAsTheyWere)
{
    const ComPtr<TSource> source = MakeCom<TSource>();
    const ComPtr<TSink> sink = MakeCom<TSink>([](DISPID, const DISPPARAMS &) {});
    const DWORD cookie = InterfaceConnect(source.get(), TSink::EventsIID, sink.get());

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(source->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint *items[3] = {};
    uint32_t fetched = 0;
    // Three slots are asked for but only two points exist, so Next returns S_FALSE with two
    // fetched.
    EXPECT_EQ(points->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    GUID iids[2];
    for (uint32_t i = 0; i < fetched; ++i) {
        items[i]->GetConnectionInterface(&iids[i]);
        // Each fetched point comes with a reference of its own, released here after reading its
        // IID.
        items[i]->Release();
    }
    EXPECT_EQ(iids[0], TSink::EventsIID);
    EXPECT_EQ(iids[1], IPropertyNotifySink::IID);

    ComPtr<IConnectionPoint> events;
    ASSERT_EQ(source->FindConnectionPoint(TSink::EventsIID, events.put()), S_OK);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(events->EnumConnections(connections.put()), S_OK);
    // The list is taken when asked for: disconnecting afterwards leaves it whole, and the list
    // holds the sink until it goes.
    DWORD disconnected = cookie;
    InterfaceDisconnect(source.get(), TSink::EventsIID, disconnected);
    // The enumerator still holds the sink after the disconnect: one reference for the test, one
    // for the listed connection.
    EXPECT_EQ(sink->RefCount(), 2u);
    ComPtr<IEnumConnections> copy;
    // The clone is taken after the disconnect and still lists the connection.
    ASSERT_EQ(connections->Clone(copy.put()), S_OK);
    CONNECTDATA data;
    ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.dwCookie, cookie);
    EXPECT_EQ(data.pUnk, static_cast<IUnknown *>(static_cast<IDispatch *>(sink.get())));
    // Next adds a reference to the returned pUnk, which the caller must release.
    data.pUnk->Release();
    EXPECT_EQ(connections->Next(1, &data, nullptr), S_FALSE);
    // Only one connection is listed, so skipping two stops short with S_FALSE; after Reset a
    // single skip succeeds.
    EXPECT_EQ(copy->Skip(2), S_FALSE);
    ASSERT_EQ(copy->Reset(), S_OK);
    EXPECT_EQ(copy->Skip(1), S_OK);
    // Dropping both enumerators releases their references, bringing the count back to the test's
    // one.
    connections.reset();
    copy.reset();
    EXPECT_EQ(sink->RefCount(), 1u);
}

TEST(OleHostTest, PictureObjectKeepsDrawsAndSavesItsImage)
{
    // Left half red, right half blue, the top row yellow.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Each temporary QPainter ends with its statement, so the red fill is finished before the
    // yellow row paints over its top.
    QPainter(&image).fillRect(0, 0, 4, 6, Qt::red);
    QPainter(&image).fillRect(0, 0, 8, 1, Qt::yellow);
    const ComPtr<IPictureDisp> picture = CreateOlePicture(image);
    const ComPtr<IPicture> object = picture.As<IPicture>();
    ASSERT_TRUE(object);
    int16_t type = 0;
    LONG width = 0;
    ASSERT_EQ(object->get_Type(&type), S_OK);
    ASSERT_EQ(object->get_Width(&width), S_OK);
    EXPECT_EQ(type, PICTYPE_BITMAP);
    // Width is reported in HIMETRIC units, not pixels.
    EXPECT_EQ(width, PixelsToHimetric(8));
    // The same height is readable through IDispatch by its property DISPID.
    EXPECT_EQ(DispatchInvoke(picture.get(), DISPID_PICT_HEIGHT, DISPATCH_PROPERTYGET).AsInteger(),
              PixelsToHimetric(6));
    EXPECT_EQ(OlePictureImage(picture.get()), image);

    // Rendered upright, as a control draws it into its window, and upside down.
    for (const bool upright : {true, false}) {
        SCOPED_TRACE(upright ? "upright" : "upside down");
        QImage target(16, 12, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        const LONG height = PixelsToHimetric(6);
        // Starting the source at height with a negative extent draws the image upright; starting
        // at 0 with a positive extent flips it. The 8x6 image is stretched to 16x12, so its
        // one-pixel yellow top row lands at y 0 upright or y 11 flipped.
        ASSERT_EQ(object->Render(&painter,
                                 0,
                                 0,
                                 16,
                                 12,
                                 0,
                                 upright ? height : 0,
                                 width,
                                 upright ? -height : height,
                                 nullptr),
                  S_OK);
        // Ending the painter finishes drawing before the target's pixels are read.
        painter.end();
        EXPECT_EQ(target.pixelColor(2, 5), QColor(Qt::red));
        EXPECT_EQ(target.pixelColor(14, 5), QColor(Qt::blue));
        EXPECT_EQ(target.pixelColor(8, upright ? 0 : 11), QColor(Qt::yellow));
    }

    // Saved as an image file and read back; bytes that are no image are refused.
    const QByteArray file = OlePictureBytes(picture.get());
    ComPtr<IPictureDisp> loaded;
    ASSERT_EQ(LoadOlePicture(file, loaded), S_OK);
    // The loaded image is converted because the decoded format need not be RGB32.
    EXPECT_EQ(OlePictureImage(loaded.get()).convertToFormat(QImage::Format_RGB32), image);
    EXPECT_EQ(LoadOlePicture("not an image", loaded), CTL_E_INVALIDPICTURE);
    // A failed load leaves the out pointer empty.
    EXPECT_FALSE(loaded);

    // A picture read from a file saves that file again, byte for byte.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    ASSERT_EQ(LoadOlePicture(bmp, loaded), S_OK);
    // The bytes the picture was loaded from come back unchanged.
    EXPECT_EQ(OlePictureBytes(loaded.get()), bmp);

    // The empty picture.
    const ComPtr<IPictureDisp> empty = CreateOlePicture(QImage());
    ASSERT_EQ(empty.As<IPicture>()->get_Type(&type), S_OK);
    EXPECT_EQ(type, PICTYPE_NONE);
    EXPECT_TRUE(OlePictureBytes(empty.get()).isEmpty());
    EXPECT_TRUE(OlePictureImage(empty.get()).isNull());
}

TEST(OleHostTest, FontObjectCarriesTheFontThroughItsDispatchProperties)
{
    std::vector<DISPID> changed;
    TOleFontDesc desc;
    desc.Name = QStringLiteral("Serif");
    // Raw currency is the value times 10000, so 105000 is a 10.5-point size.
    desc.Size = Currency::FromRaw(105000);
    desc.Italic = true;
    const ComPtr<IFontDisp> font = CreateOleFont(desc, [&](DISPID id) { changed.push_back(id); });
    const TOleFontDesc read = GetOleFontDesc(font.get());
    EXPECT_EQ(read.Name, desc.Name);
    EXPECT_EQ(read.Size, desc.Size);
    EXPECT_TRUE(read.Italic);
    EXPECT_FALSE(read.Bold);

    // The lowercase name still resolves, so property names are matched without regard to case;
    // setting bold gives weight 700 and reports one change, DISPID_FONT_BOLD, to the callback.
    DispatchInvoke(font.get(), QStringLiteral("bold"), DISPATCH_PROPERTYPUT, {Variant(true)});
    EXPECT_EQ(GetOleFontDesc(font.get()).Weight, 700);
    EXPECT_EQ(changed, std::vector<DISPID>{DISPID_FONT_BOLD});
    // An unknown DISPID makes DispatchInvoke throw EOleSysError rather than return an error code.
    EXPECT_THROW(DispatchInvoke(font.get(), 42, DISPATCH_PROPERTYGET), EOleSysError);
}

} // namespace
