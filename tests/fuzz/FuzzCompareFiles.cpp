#include "platform/core/Exception.h"
#include "tests/fuzz/FuzzInstallation.h"
#include "tests/fuzz/FuzzSupport.h"

// A comparison reply (names, actions, CRCs) followed by the replies to the file requests it
// leads to, separated by form feeds, applied by the engine to a fresh installation. Once the
// input's replies are used up every file request gets a small complete file. Whatever the
// replies say, nothing may be written outside the installation, and a run that fails must leave
// the installation's files as they were.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TFuzzInstallation installation;
    TReplayConnection &connection = FuzzConnection();
    connection.Replies = FuzzReplies(AData, ASize);
    connection.FallbackGetFile = QStringLiteral(
            "<CLIENTUPDATE part_size=\"3\" finished=\"1\" time=\"2024-05-06T07:08:10.000\">"
            "<FILE>bmV3</FILE></CLIENTUPDATE>");
    bool failed = false;
    try {
        installation.Engine().ApplyUpdate({QStringLiteral("CLIENT")});
    } catch (const Exception &) {
        failed = true;
    }
    installation.CheckNothingOutside();
    if (failed)
        installation.CheckUnchanged();
    return 0;
}
