#include "basalt/utils/XMLUtils.h"
#include "tests/fuzz/FuzzSupport.h"
#include "updater/server/NServerResult.h"

// A job's result text as the error model reads it: the error texts ("error:", "exception:",
// "QOR-"), the results of a batch matched with its task, the exception an error becomes with its
// ignore marks, and the warnings and hints every reply passes through. The first byte chooses
// the task: a single request or a batch of three.

namespace {

class TFuzzJob final : public INServerErrorJob
{
public:
    TFuzzJob(const QString &ATask, const QString &AResult)
        : FTask(LoadFromXML(ATask))
        , FResult(AResult)
    {}

    IXMLDOMElement GetTaskDoc() override { return FTask; }
    QString GetResultData() override { return FResult; }
    void SetResultData(const QString &AValue) override { FResult = AValue; }
    bool ServerActive() override { return false; }
    bool AcquireInteractive() override { return false; }
    void EnableInteractive() override {}

private:
    IXMLDOMElement FTask;
    QString FResult;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    FuzzInitialize();
    if (ASize == 0)
        return 0;
    const bool batch = AData[0] & 1;
    const QString text = FuzzText(AData + 1, ASize - 1);
    TFuzzJob job(batch ? QStringLiteral("<TASK><A action=\"a\"/><ignore_exception id=\"1\"/>"
                                        "<B action=\"b\"/><C action=\"c\"/></TASK>")
                       : QStringLiteral("<CLIENTUPDATE action=\"get_file\"/>"),
                 text);
    try {
        if (const ComPtr<INServerError> error = GetTaskResult(job)) {
            error->GetErrorDocument();
            for (int i = 0; i < error->IgnoreParamCount(); ++i)
                error->IgnoreParamCode(i) + error->IgnoreParamParam(i);
            error->AssignIgnoreParams(job, AData[0] & 2);
            const ENError exception = error->CreateException();
            exception.Message();
            job.GetTaskDoc().xml();
        } else {
            QString warnings;
            QString hints;
            ExtractWarningsAndHints(text, warnings, hints).xml();
        }
    } catch (const Exception &) {
        // A reply that does not parse is refused with the XML loader's error: that is the aim.
    }
    return 0;
}
