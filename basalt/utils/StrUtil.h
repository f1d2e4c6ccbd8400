#pragma once

#include "Variant.h"
#include "basalt_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text helpers shared by the library units and the client modules: MIME Base64.
// Free functions without state; any thread may call them.

// MIME Base64 (RFC 2045): lines of 76 characters separated by CR LF, no break after the last line.
// Base64Encode takes a byte-array variant (Null and Unassigned give an empty text; other variants
// raise EVariantInvalidArgError); Base64EncodeArray takes the bytes.
BASALT_EXPORT QString Base64Encode(const Variant &v);
BASALT_EXPORT QString Base64EncodeArray(QByteArrayView bytes);
// Decoding skips every character outside the Base64 alphabet (line breaks, blanks) and stops at
// the first "="; a final group of a single character carries no byte and is dropped.
// Base64Decode gives Null for an empty result, else a byte array with bounds 0 to length - 1.
BASALT_EXPORT Variant Base64Decode(const QString &text);
BASALT_EXPORT QByteArray Base64DecodeArray(const QString &text);
