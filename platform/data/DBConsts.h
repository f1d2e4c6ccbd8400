#pragma once

#include "platform/core/ResourceString.h"
#include "platform/platform_export.h"

// The texts of the data-set layer's errors, replaceable by the localisation like every other
// resource string. Placeholders are %1, %2... in argument order.
namespace DBConsts {
PLATFORM_EXPORT extern TResourceString SFieldRequired;       // "Field '%1' must have a value"
PLATFORM_EXPORT extern TResourceString SFieldReadOnly;       // "Field '%1' cannot be modified"
PLATFORM_EXPORT extern TResourceString SFieldNotFound;       // "Field '%1' not found"
PLATFORM_EXPORT extern TResourceString SInvalidIntegerValue; // "'%1' is not a valid integer value"
PLATFORM_EXPORT extern TResourceString SInvalidFloatValue;
PLATFORM_EXPORT extern TResourceString SInvalidBoolValue;
PLATFORM_EXPORT extern TResourceString SInvalidDate;
PLATFORM_EXPORT extern TResourceString SInvalidTime;
PLATFORM_EXPORT extern TResourceString SInvalidDateTime;
PLATFORM_EXPORT extern TResourceString SFieldAccessError; // "Cannot access field '%1' as type %2"
PLATFORM_EXPORT extern TResourceString SFieldRangeError;
PLATFORM_EXPORT extern TResourceString SNotEditing;
PLATFORM_EXPORT extern TResourceString SDataSetOpen;
PLATFORM_EXPORT extern TResourceString SDataSetClosed;
PLATFORM_EXPORT extern TResourceString SDataSetEmpty;
PLATFORM_EXPORT extern TResourceString SDataSetReadOnly;
PLATFORM_EXPORT extern TResourceString SDuplicateFieldName;
PLATFORM_EXPORT extern TResourceString SRecordNotFound;
PLATFORM_EXPORT extern TResourceString SInvalidBookmark;
PLATFORM_EXPORT extern TResourceString SLookupInfoError;
PLATFORM_EXPORT extern TResourceString SCircularDataLink;
PLATFORM_EXPORT extern TResourceString SFieldIndexError;
PLATFORM_EXPORT extern TResourceString SNoFieldDefs;
PLATFORM_EXPORT extern TResourceString SInvalidDataPacket;
} // namespace DBConsts
