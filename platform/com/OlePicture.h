#pragma once

#include "platform/com/OleControlIntf.h"

#include <QByteArray>
#include <QImage>

#include <memory>

class QPainter;

// Pictures across dispatch interfaces: the picture object that a control's picture properties
// take and give (IPicture for drawing and saving it, IPictureDisp for its properties), over a
// QImage. Main (GUI) thread, like the controls that use it.
//
// A device context is the QPainter to draw with. A bitmap's handle is the address of the
// object's QImage, valid while the object lives and unchanged.

using HDC = QPainter *;
using OLE_HANDLE = uintptr_t;

// What a picture object holds (IPicture::get_Type).
inline constexpr int16_t PICTYPE_UNINITIALIZED = -1;
inline constexpr int16_t PICTYPE_NONE = 0;
inline constexpr int16_t PICTYPE_BITMAP = 1;
inline constexpr int16_t PICTYPE_METAFILE = 2;
inline constexpr int16_t PICTYPE_ICON = 3;
inline constexpr int16_t PICTYPE_ENHMETAFILE = 4;

// IPicture::get_Attributes.
inline constexpr DWORD PICTURE_SCALABLE = 0x1;
inline constexpr DWORD PICTURE_TRANSPARENT = 0x2;

// The properties of a picture object's dispatch interface.
inline constexpr DISPID DISPID_PICT_HANDLE = 0;
inline constexpr DISPID DISPID_PICT_HPAL = 2;
inline constexpr DISPID DISPID_PICT_TYPE = 3;
inline constexpr DISPID DISPID_PICT_WIDTH = 4;
inline constexpr DISPID DISPID_PICT_HEIGHT = 5;
inline constexpr DISPID DISPID_PICT_RENDER = 6;

// The picture object. Sizes are HIMETRIC (0.01 mm).
class IPicture : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{7BF80980-BF32-101A-8BBB-00AA00300CAB}");

    virtual HRESULT get_Handle(OLE_HANDLE *handle) = 0;
    virtual HRESULT get_hPal(OLE_HANDLE *palette) = 0;
    virtual HRESULT get_Type(int16_t *type) = 0;
    virtual HRESULT get_Width(LONG *width) = 0;
    virtual HRESULT get_Height(LONG *height) = 0;
    // Draws the source part (xSrc, ySrc, cxSrc, cySrc: HIMETRIC, y counted up from the picture's
    // bottom edge, so the whole picture upright is 0, height, width, -height) into the
    // rectangle x, y, cx, cy of the device.
    virtual HRESULT Render(HDC dc,
                           LONG x,
                           LONG y,
                           LONG cx,
                           LONG cy,
                           LONG xSrc,
                           LONG ySrc,
                           LONG cxSrc,
                           LONG cySrc,
                           LPCRECT bounds)
            = 0;
    virtual HRESULT set_hPal(OLE_HANDLE palette) = 0;
    virtual HRESULT get_CurDC(HDC *dc) = 0;
    virtual HRESULT SelectPicture(HDC dcIn, HDC *dcOut, OLE_HANDLE *bitmap) = 0;
    virtual HRESULT get_KeepOriginalFormat(BOOL *keep) = 0;
    virtual HRESULT put_KeepOriginalFormat(BOOL keep) = 0;
    virtual HRESULT PictureChanged() = 0;
    // Writes the picture as an image file (its original bytes while KeepOriginalFormat and it
    // was read from a file, else PNG); *size receives the byte count.
    virtual HRESULT SaveAsFile(IStream *stream, BOOL saveMemCopy, LONG *size) = 0;
    virtual HRESULT get_Attributes(DWORD *attributes) = 0;

protected:
    ~IPicture() = default;
};

// The picture object's dispatch interface: the DISPID_PICT_* properties.
class IPictureDisp : public IDispatch
{
public:
    static constexpr GUID IID = MakeGUID("{7BF80981-BF32-101A-8BBB-00AA00300CAB}");
    using Parent = IDispatch;

protected:
    ~IPictureDisp() = default;
};

// The result for bytes that are not a picture.
inline constexpr HRESULT CTL_E_INVALIDPICTURE = static_cast<HRESULT>(0x800A01E1);

// A new picture object holding image (an empty picture, PICTYPE_NONE, for a null image).
// original: the file the image was read from, written back by SaveAsFile. keepAlive is held for
// the object's life (a server library hands out its module reference, so that it is not
// unloaded under a picture it made).
ComPtr<IPictureDisp> CreateOlePicture(const QImage &image,
                                      QByteArray original = {},
                                      std::shared_ptr<void> keepAlive = {});
// A picture object read from image-file bytes (any format the platform reads; empty bytes give
// an empty picture). CTL_E_INVALIDPICTURE for bytes that are not an image.
HRESULT LoadOlePicture(const QByteArray &bytes,
                       ComPtr<IPictureDisp> &picture,
                       std::shared_ptr<void> keepAlive = {});
// The image of any picture object: its bitmap, or what it renders at its size; a null image for
// an empty picture or an object that is not a picture.
QImage OlePictureImage(IUnknown *picture);
// The picture's image file as SaveAsFile writes it; empty for an empty picture. Raises
// EOleSysError when the object cannot save itself.
QByteArray OlePictureBytes(IUnknown *picture);
