// A file download reply as the updater receives it: a root element with the piece's attributes
// and a FILE element holding 100000 bytes in MIME Base64 (76-character lines), about 133 KB of
// text. Measures parsing it and decoding the piece; with Qt's XML module at hand, the same with
// QDomDocument for comparison.
//
// With QOR_BENCH_XML_FILE naming a large document (bench/xml_large.sh writes one with a 50 MB
// payload in a single CDATA node, as exchange attachments travel), also the load of that file and
// of its text, with the process's peak memory as a counter.
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"

#include <QFile>
#include <QRandomGenerator>

#ifdef QOR_BENCH_QTXML
#include <QDomDocument>
#endif

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr int PieceSize = 100000;

const QString &Reply()
{
    static const QString reply = [] {
        QByteArray bytes(PieceSize, Qt::Uninitialized);
        QRandomGenerator gen(1);
        gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), PieceSize / 4);
        return QStringLiteral("<?xml version=\"1.0\"?>\r\n<CLIENTUPDATE action=\"get_file\" "
                              "part_size=\"%1\" finished=\"0\" time=\"12.03.2024 10:15:00\">"
                              "<FILE>%2</FILE></CLIENTUPDATE>\r\n")
                .arg(PieceSize)
                .arg(Base64EncodeArray(bytes));
    }();
    return reply;
}

void ParseAndDecode(benchmark::State &state)
{
    const QString &reply = Reply();
    for (auto _ : state) {
        const IXMLDOMElement root = LoadFromXML(reply);
        const QString text = root.getElementsByTagName(QStringLiteral("FILE")).item(0).text();
        const QByteArray piece = Base64DecodeArray(text);
        if (piece.size() != root.getAttribute(QStringLiteral("part_size")).AsInteger())
            state.SkipWithError("decoded size differs");
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
    state.counters["reply_KB"] = double(reply.size()) / 1000;
}
BENCHMARK(ParseAndDecode)->Unit(benchmark::kMillisecond);

void ParseOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadFromXML(Reply()));
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);

QString LargeDocumentFile()
{
    return qEnvironmentVariable("QOR_BENCH_XML_FILE");
}

double PeakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The payload's text, read back to check that the document was complete.
qsizetype PayloadSize(const IXMLDOMElement &root)
{
    return root ? root.firstChild().firstChild().textUtf8().size() : 0;
}

void LargePayloadFromFile(benchmark::State &state)
{
    const QString path = LargeDocumentFile();
    if (path.isEmpty()) {
        state.SkipWithError("QOR_BENCH_XML_FILE is not set (bench/xml_large.sh sets it)");
        return;
    }
    for (auto _ : state) {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        if (!doc.load(path) || PayloadSize(doc.documentElement()) == 0)
            state.SkipWithError(qPrintable(doc.parseError().reason));
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(LargePayloadFromFile)->Unit(benchmark::kMillisecond);

void LargePayloadFromText(benchmark::State &state)
{
    QFile file(LargeDocumentFile());
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("QOR_BENCH_XML_FILE is not set or cannot be read");
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    for (auto _ : state) {
        if (PayloadSize(LoadFromXML(text)) == 0)
            state.SkipWithError("the payload did not load");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(LargePayloadFromText)->Unit(benchmark::kMillisecond);

#ifdef QOR_BENCH_QTXML
void QDomPeerParseAndDecode(benchmark::State &state)
{
    const QString &reply = Reply();
    for (auto _ : state) {
        QDomDocument doc;
        doc.setContent(reply);
        const QDomElement file = doc.documentElement().firstChildElement(QStringLiteral("FILE"));
        const QByteArray piece = QByteArray::fromBase64(file.text().toLatin1());
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(QDomPeerParseAndDecode)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
