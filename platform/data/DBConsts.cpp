/*
 * Defines the default English text of each data-set error message named in DBConsts.h. Callers
 * fill the placeholders with QString::arg after Load(), as TDataSet does with
 * SFieldRequired.Load().arg(field->DisplayName()), so %1, %2 and so on are replaced in argument
 * order.
 */
#include "platform/data/DBConsts.h"

namespace DBConsts {
TResourceString SFieldRequired("Field '%1' must have a value");
TResourceString SFieldReadOnly("Field '%1' cannot be modified");
TResourceString SFieldNotFound("Field '%1' not found");
TResourceString SInvalidIntegerValue("'%1' is not a valid integer value");
TResourceString SInvalidFloatValue("'%1' is not a valid floating point value");
TResourceString SInvalidBoolValue("'%1' is not a valid boolean value");
TResourceString SInvalidDate("'%1' is not a valid date");
TResourceString SInvalidTime("'%1' is not a valid time");
TResourceString SInvalidDateTime("'%1' is not a valid date and time");
TResourceString SFieldAccessError("Cannot access field '%1' as type %2");
// Takes four arguments in this order: the rejected value, the field name, then the lower and upper
// bounds. The two adjacent literals join into one string at compile time.
TResourceString SFieldRangeError("%1 is not a valid value for field '%2'. The allowed range is %3 "
                                 "to %4");
TResourceString SNotEditing("Dataset not in edit or insert mode");
TResourceString SDataSetOpen("Cannot perform this operation on an open dataset");
TResourceString SDataSetClosed("Cannot perform this operation on a closed dataset");
TResourceString SDataSetEmpty("Cannot perform this operation on an empty dataset");
TResourceString SDataSetReadOnly("Cannot modify a read-only dataset");
TResourceString SDuplicateFieldName("Duplicate field name '%1'");
TResourceString SRecordNotFound("Record not found");
TResourceString SInvalidBookmark("Invalid bookmark");
TResourceString SLookupInfoError("Lookup information for field '%1' is incomplete");
TResourceString SCircularDataLink("Circular datalinks are not allowed");
TResourceString SFieldIndexError("Field index out of range");
TResourceString SNoFieldDefs("Dataset has no field definitions");
// %1 takes the text that describes what is wrong with the packet.
TResourceString SInvalidDataPacket("Invalid data packet: %1");
} // namespace DBConsts
