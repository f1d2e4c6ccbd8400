#include "StrUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace {

QByteArray Bytes(qsizetype n)
{
    QByteArray data(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        data[i] = char(i * 37 + 11);
    return data;
}

// Runs a tool with `input` on its standard input; its standard output.
QByteArray RunTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return "<" + program.toUtf8() + " did not start>";
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

} // namespace

TEST(StrUtilBase64, KnownTexts)
{
    const struct
    {
        const char *bytes;
        const char *text;
    } rows[] = {
            {"", ""},
            {"f", "Zg=="},
            {"fo", "Zm8="},
            {"foo", "Zm9v"},
            {"foob", "Zm9vYg=="},
            {"fooba", "Zm9vYmE="},
            {"foobar", "Zm9vYmFy"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(Base64EncodeArray(row.bytes), QString::fromLatin1(row.text)) << row.bytes;
        EXPECT_EQ(Base64DecodeArray(QString::fromLatin1(row.text)), QByteArray(row.bytes))
                << row.text;
    }
    EXPECT_EQ(Base64EncodeArray(QByteArray("\xfb\xff", 2)), "+/8=");
}

TEST(StrUtilBase64, LinesOf76CharactersWithCrLf)
{
    // 57 bytes fill one line exactly; one more byte starts a second line.
    EXPECT_EQ(Base64EncodeArray(Bytes(57)).size(), 76);
    const QString two = Base64EncodeArray(Bytes(58));
    EXPECT_EQ(two.size(), 76 + 2 + 4);
    EXPECT_EQ(two.mid(76, 2), "\r\n");
    const QString many = Base64EncodeArray(Bytes(1000));
    const QStringList lines = many.split("\r\n");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76) << i;
    EXPECT_FALSE(many.endsWith("\n"));
    EXPECT_FALSE(many.contains(QRegularExpression("[^\r]\n")));
}

TEST(StrUtilBase64, RoundTripsEveryLength)
{
    for (qsizetype n = 0; n <= 200; ++n) {
        const QByteArray data = Bytes(n);
        const QString text = Base64EncodeArray(data);
        EXPECT_EQ(Base64DecodeArray(text), data) << n;
        // Unix line ends, blanks and a trailing break are skipped as well.
        QString loose = text;
        loose.replace("\r\n", "\n ");
        EXPECT_EQ(Base64DecodeArray(loose + "\n"), data) << n;
    }
}

TEST(StrUtilBase64, DecodingEdgeCases)
{
    const struct
    {
        const char *name;
        const char *text;
        QByteArray bytes;
    } rows[] = {
            {"missing padding", "Zm8", "fo"},
            {"lone last character dropped", "Zm9vY", "foo"},
            {"stops at padding", "Zg==Zm8=", "f"},
            {"foreign characters skipped", "Zm9v\tYm*Fy", "foobar"},
            {"only breaks", "\r\n\r\n", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Base64DecodeArray(QString::fromLatin1(row.text)), row.bytes) << row.name;
    // Characters beyond Latin-1 are not in the alphabet either.
    EXPECT_EQ(Base64DecodeArray(u"Zm\u0141\u8A9E9v"_qs), "foo");
}

TEST(StrUtilBase64, VariantForms)
{
    EXPECT_TRUE(VarIsNull(Base64Decode("")));
    EXPECT_TRUE(VarIsNull(Base64Decode("\r\n")));
    const Variant v = Base64Decode("Zm9vYmFy");
    ASSERT_EQ(v.VarType(), varArray | varByte);
    EXPECT_EQ(VarArrayLowBound(v, 1), 0);
    EXPECT_EQ(VarArrayHighBound(v, 1), 5);
    EXPECT_EQ(Base64Encode(v), "Zm9vYmFy");
    EXPECT_EQ(Base64Encode(Null()), "");
    EXPECT_THROW(Base64Encode(Variant(5)), EVariantError);
}

TEST(StrUtilBase64, InteroperatesWithTheBase64Tool)
{
    const QByteArray data = Bytes(10000);
    // The tool takes CR for garbage, which -i tells it to skip.
    EXPECT_TRUE(RunTool("base64", {"-d", "-i"}, Base64EncodeArray(data).toLatin1()) == data);
    // The tool breaks lines at 76 with LF only.
    EXPECT_TRUE(Base64DecodeArray(QString::fromLatin1(RunTool("base64", {}, data))) == data);
}
