#include "platform/core/Exception.h"
#include "tests/fuzz/FuzzInstallation.h"
#include "tests/fuzz/FuzzSupport.h"

// The replies to the piece requests of one download (Base64 piece, part_size, finished, time),
// separated by form feeds, read by the engine into a staged file of a fresh installation inside
// an update transaction that is then rolled back.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TFuzzInstallation installation;
    TReplayConnection &connection = FuzzConnection();
    connection.Replies = FuzzReplies(AData, ASize);
    connection.FallbackGetFile.clear();
    TUpdaterTransaction::GlobalInitInstance();
    try {
        installation.Engine().DownloadFile(QStringLiteral("\\sub\\b.dat"), 0);
    } catch (const Exception &) {
        // Broken replies are refused; what matters is that nothing escapes or breaks.
    }
    TUpdaterTransaction::GlobalRollbackChanges();
    TUpdaterTransaction::GlobalFreeInstance();
    installation.CheckNothingOutside();
    installation.CheckUnchanged();
    return 0;
}
