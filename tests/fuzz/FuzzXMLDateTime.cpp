#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "tests/fuzz/FuzzSupport.h"
#include "updater/ClientUpdateClasses.h"

// The "time" of a file reply: read as the date-time text of the inventory and turned into the
// packed file date the staged file gets, as the download does.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    FuzzInitialize();
    try {
        const TDateTime value = XMLTextToDateTime(FuzzText(AData, ASize));
        DateTimeToFileDate(value);
        DateTimeToXMLText(value);
    } catch (const Exception &) {
        // Texts of no known length or with fields that are no numbers or no date are refused.
    }
    return 0;
}
