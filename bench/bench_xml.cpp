// A file download reply as the updater receives it: a root element with the piece's attributes
// and a FILE element holding 100000 bytes in MIME Base64 (76-character lines), about 133 KB of
// text. Measures parsing it and decoding the piece; with Qt's XML module at hand, the same with
// QDomDocument for comparison.
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"

#include <QRandomGenerator>

#ifdef QOR_BENCH_QTXML
#include <QDomDocument>
#endif

#include <benchmark/benchmark.h>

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
