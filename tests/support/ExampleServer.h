#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"

// The example in-process server the COM tests load: library "ComExample" with the creatable class
// Calculator (IExampleCalc and IDispatch) and the coclass Declared, which the library describes
// but does not serve.

inline constexpr GUID LIBID_ComExample = MakeGUID("{12797028-9CAB-43EC-8FB3-9237957955D5}");
inline constexpr CLSID CLSID_Calculator = MakeGUID("{877DEC3B-EE13-4667-AEA2-63834C4FC12F}");
inline constexpr CLSID CLSID_Declared = MakeGUID("{D38E0F7A-CB7B-40DF-BE17-37C6CFAF434B}");
// The class the callback server is registered for.
inline constexpr CLSID CLSID_Callback = MakeGUID("{5C0E6A0B-2F6D-4B8E-9C41-0E7B3D2A9F10}");
// The only coclass of the partial libraries (one without DllGetClassObject, one without
// DllGetTypeLib).
inline constexpr CLSID CLSID_Orphan = MakeGUID("{71087CFB-5852-48FB-BAF4-70C48E506CAD}");

class IExampleCalc : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{920FDA45-EDBE-4E0A-B3CA-B97FB2FD94E5}");

    virtual HRESULT Add(int32_t a, int32_t b, int32_t *sum) = 0;
    // The file of the library that serves the object.
    virtual HRESULT GetLibraryFile(BSTR *file) = 0;

protected:
    ~IExampleCalc() = default;
};
