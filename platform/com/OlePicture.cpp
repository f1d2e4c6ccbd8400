/*
 * Implements the picture object over a QImage and the functions that create, load and unwrap one.
 * TOlePicture answers IPicture calls directly and IPictureDisp property reads through
 * ReadProperty; both report sizes in HIMETRIC, converted from the image's pixel size.
 * LoadOlePicture decodes file bytes and keeps them as the original that SaveAsFile writes back.
 * OlePictureImage reads a bitmap's QImage straight through its handle and renders any other kind
 * of picture. OlePictureBytes collects what SaveAsFile writes into a memory stream.
 */
#include "platform/com/OlePicture.h"

#include "platform/com/OleHost.h"
#include "platform/streams/Streams.h"

#include <QBuffer>
#include <QPainter>

namespace {

// An out-parameter of a property getter.
template<class T, class V>
HRESULT PutOut(T *out, V value)
{
    // A null out-pointer gives E_POINTER and writes nothing; otherwise the value is cast to the
    // out type, for example nullptr to HDC or 0 to LONG.
    if (!out)
        return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

class TOlePicture final : public TReadOnlyDispatchObject<IPicture, IPictureDisp>
{
public:
    TOlePicture(const QImage &image, QByteArray original, std::shared_ptr<void> keepAlive)
        : FImage(image)
        , FOriginal(std::move(original))
        , FKeepAlive(std::move(keepAlive))
    {}

    // --- IPicture
    HRESULT get_Handle(OLE_HANDLE *handle) override { return PutOut(handle, Handle()); }
    HRESULT get_hPal(OLE_HANDLE *palette) override { return PutOut(palette, 0); }
    HRESULT get_Type(int16_t *type) override { return PutOut(type, Type()); }
    HRESULT get_Width(LONG *width) override
    {
        return PutOut(width, PixelsToHimetric(FImage.width()));
    }
    HRESULT get_Height(LONG *height) override
    {
        return PutOut(height, PixelsToHimetric(FImage.height()));
    }
    HRESULT Render(HDC dc,
                   LONG x,
                   LONG y,
                   LONG cx,
                   LONG cy,
                   LONG xSrc,
                   LONG ySrc,
                   LONG cxSrc,
                   LONG cySrc,
                   LPCRECT) override
    {
        if (!dc)
            return E_INVALIDARG;
        if (FImage.isNull())
            return S_OK;
        // The source in pixels from the top-left corner; a positive height turns it upside down.
        const double scaleX = FImage.width() / double(PixelsToHimetric(FImage.width()));
        const double scaleY = FImage.height() / double(PixelsToHimetric(FImage.height()));
        const double height = PixelsToHimetric(FImage.height());
        QRectF source((xSrc)*scaleX, (height - ySrc) * scaleY, cxSrc * scaleX, -cySrc * scaleY);
        QImage image = FImage;
        // A positive cySrc, such as ySrc 0 with cySrc H, gives a rectangle from row h with height
        // -h. Normalized it spans rows 0..h; its top is reflected to h - bottom so that it names
        // the same rows in the vertically mirrored image, which is drawn instead.
        if (source.height() < 0) {
            source = source.normalized();
            source.moveTop(FImage.height() - source.bottom());
            image = FImage.mirrored(false, true);
        }
        // drawImage scales the source pixels into the target rectangle in the painter's units.
        dc->drawImage(QRectF(x, y, cx, cy), image, source);
        return S_OK;
    }
    HRESULT set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
    // Never selected into a device.
    HRESULT get_CurDC(HDC *dc) override { return PutOut(dc, nullptr); }
    HRESULT SelectPicture(HDC, HDC *dcOut, OLE_HANDLE *bitmap) override
    {
        if (dcOut)
            *dcOut = nullptr;
        if (bitmap)
            *bitmap = 0;
        return E_NOTIMPL;
    }
    HRESULT get_KeepOriginalFormat(BOOL *keep) override { return PutOut(keep, FKeepOriginal); }
    HRESULT put_KeepOriginalFormat(BOOL keep) override
    {
        FKeepOriginal = keep != 0;
        return S_OK;
    }
    HRESULT PictureChanged() override
    {
        // The image is the object's own and never changed behind its back; what was read from a
        // file no longer describes it once the holder says it changed.
        FOriginal.clear();
        return S_OK;
    }
    HRESULT SaveAsFile(IStream *stream, BOOL, LONG *size) override
    {
        if (size)
            *size = 0;
        if (!stream)
            return E_POINTER;
        // The original bytes are used only while KeepOriginalFormat is set and PictureChanged has
        // not cleared them; otherwise the image is encoded as PNG. An empty picture writes zero
        // bytes.
        QByteArray bytes = FKeepOriginal && !FOriginal.isEmpty() ? FOriginal : QByteArray();
        if (bytes.isEmpty() && !FImage.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!FImage.save(&buffer, "PNG"))
                return E_FAIL;
        }
        uint32_t written = 0;
        const HRESULT hr = stream->Write(bytes.constData(),
                                         static_cast<uint32_t>(bytes.size()),
                                         &written);
        if (FAILED(hr))
            return hr;
        if (size)
            *size = static_cast<LONG>(written);
        return S_OK;
    }
    HRESULT get_Attributes(DWORD *attributes) override
    {
        return PutOut(attributes, FImage.hasAlphaChannel() ? PICTURE_TRANSPARENT : 0);
    }

    // --- IPictureDisp: the properties.
protected:
    HRESULT ReadProperty(DISPID member, Variant &value) override
    {
        switch (member) {
        case DISPID_PICT_HANDLE:
            // The handle is the address of FImage, passed as an integer.
            value = static_cast<long long>(Handle());
            break;
        case DISPID_PICT_HPAL:
            value = 0;
            break;
        case DISPID_PICT_TYPE:
            value = static_cast<short>(Type());
            break;
        case DISPID_PICT_WIDTH:
            value = PixelsToHimetric(FImage.width());
            break;
        case DISPID_PICT_HEIGHT:
            value = PixelsToHimetric(FImage.height());
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        return S_OK;
    }

private:
    OLE_HANDLE Handle() const
    {
        // The address stays valid while the object lives, because FImage is a const member that is
        // never reassigned.
        return FImage.isNull() ? 0 : reinterpret_cast<OLE_HANDLE>(&FImage);
    }
    int16_t Type() const { return FImage.isNull() ? PICTYPE_NONE : PICTYPE_BITMAP; }

    const QImage FImage;
    QByteArray FOriginal;
    // Held only so that whatever the creator handed in outlives the picture.
    std::shared_ptr<void> FKeepAlive;
    bool FKeepOriginal = true;
};

} // namespace

ComPtr<IPictureDisp> CreateOlePicture(const QImage &image,
                                      QByteArray original,
                                      std::shared_ptr<void> keepAlive)
{
    return MakeCom<TOlePicture>(image, std::move(original), std::move(keepAlive));
}

HRESULT LoadOlePicture(const QByteArray &bytes,
                       ComPtr<IPictureDisp> &picture,
                       std::shared_ptr<void> keepAlive)
{
    // Cleared first, so that on failure the caller is left with no picture.
    picture.reset();
    QImage image;
    // Empty bytes skip decoding and give a null image, so the result is an empty picture whose
    // original is also empty.
    if (!bytes.isEmpty() && !image.loadFromData(bytes))
        return CTL_E_INVALIDPICTURE;
    picture = CreateOlePicture(image, bytes, std::move(keepAlive));
    return S_OK;
}

QImage OlePictureImage(IUnknown *picture)
{
    ComPtr<IPicture> object;
    if (!picture || FAILED(picture->QueryInterface(IPicture::IID, object.put_void())))
        return {};
    int16_t type = PICTYPE_NONE;
    if (FAILED(object->get_Type(&type)) || type == PICTYPE_NONE)
        return {};
    OLE_HANDLE handle = 0;
    // A bitmap's handle is the address of its QImage, as Handle gives it, so the image is copied
    // straight from that address.
    if (type == PICTYPE_BITMAP && SUCCEEDED(object->get_Handle(&handle)) && handle)
        return *reinterpret_cast<const QImage *>(handle);
    // Any other kind: what it draws at its own size.
    LONG width = 0;
    LONG height = 0;
    if (FAILED(object->get_Width(&width)) || FAILED(object->get_Height(&height)))
        return {};
    QImage image(HimetricToPixels(width), HimetricToPixels(height), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // ySrc = height with cySrc = -height asks for the whole picture upright, drawn to fill the
    // transparent pixel image.
    if (FAILED(object->Render(
                &painter, 0, 0, image.width(), image.height(), 0, height, width, -height, nullptr)))
        return {};
    return image;
}

QByteArray OlePictureBytes(IUnknown *picture)
{
    ComPtr<IPicture> object;
    if (!picture)
        return {};
    // Unlike OlePictureImage, an object that is not a picture raises an error here instead of
    // giving an empty result.
    OleCheck(picture->QueryInterface(IPicture::IID, object.put_void()));
    TMemoryStream bytes;
    LONG size = 0;
    // The adapter is a temporary that lives until the end of this statement, and the memory stream
    // outlives it. The bytes come from the memory stream, so size is not used.
    OleCheck(object->SaveAsFile(MakeStreamAdapter(bytes).get(), 1, &size));
    return bytes.Bytes();
}
