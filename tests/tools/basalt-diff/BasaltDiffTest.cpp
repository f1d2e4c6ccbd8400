/*
 * Runs the basalt-diff program built at BASALT_DIFF as a child process and checks it only from
 * outside: exit codes, the four counts printed by --stats, error messages, the unified script and
 * its reaction to SIGINT. RunProgram starts a process, feeds its standard input and collects the
 * result, and BasaltDiff and ExpectPatchGivesNew build on it. The interrupt test drives QProcess
 * itself because it has to signal the process while it runs. Each test has its own fixture and
 * temporary directory, and Write reuses the names old and new, so each pair replaces the previous
 * one before the program runs on it.
 */
#include "tests/support/TestSupport.h"
#include "tests/tools/basalt-diff/TextPairs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Outcome of one run. A default Result, with exitCode -1 and empty output, marks a run that did
// not start, timed out or crashed, so any check for an expected exit code fails on it.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts program, writes input to it and closes its standard input so the child sees end of input,
// then waits up to two minutes. It returns the default Result when the process cannot start within
// 30 seconds, runs too long or ends abnormally.
Result RunProgram(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        // A run over the limit is killed and given five seconds to end before the failure result
        // is returned.
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    // After a crash the exit code means nothing, so it is folded into the failure result.
    if (p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

Result BasaltDiff(const QStringList &args)
{
    return RunProgram(QStringLiteral(BASALT_DIFF), args);
}

class BasaltDiffTool : public ::testing::Test
{
protected:
    // Writes bytes to name inside the fixture's temporary directory and returns the full path.
    // Rows reuse names and rely on each write replacing the earlier file.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = fDir.filePath(name);
        WriteFile(path, bytes);
        return path;
    }

    // basalt-diff's script applied with patch to OLD must give NEW, byte for byte.
    void ExpectPatchGivesNew(const QString &oldPath, const QString &newPath, const char *label)
    {
        // The exit code must be 0 exactly when the two files are byte-equal and 1 otherwise.
        // ASSERT leaves the helper here, so patch never runs on a failed diff.
        const Result script = BasaltDiff({oldPath, newPath});
        ASSERT_EQ(script.exitCode, ReadFile(oldPath) == ReadFile(newPath) ? 0 : 1) << label;
        const QString patched = fDir.filePath(QStringLiteral("patched"));
        // -s keeps patch quiet. -o writes the result to a separate file and leaves oldPath as it
        // was. - makes patch read the script given on standard input.
        const Result patch = RunProgram(QStringLiteral("patch"),
                                        {QStringLiteral("-s"),
                                         QStringLiteral("-o"),
                                         patched,
                                         oldPath,
                                         QStringLiteral("-")},
                                        script.out);
        // On failure the message carries patch's own output and the script, which shows why the
        // hunks did not apply.
        ASSERT_EQ(patch.exitCode, 0)
                << label << "\n"
                << patch.out.toStdString() << patch.err.toStdString() << script.out.toStdString();
        EXPECT_EQ(ReadFile(patched), ReadFile(newPath)) << label << "\n"
                                                        << script.out.toStdString();
    }

    // One temporary directory per test, holding every file that Write creates.
    QTemporaryDir fDir;
};

} // namespace

TEST_F(BasaltDiffTool, OptionsAndExitStatus)
{
    // Each row gives two texts, options, the expected exit code and the expected --stats line. As
    // the arithmetic in AsShortAsGnuDiffMinimal fixes them, the counts are unchanged lines, lines
    // only in the new text, lines only in the old text and lines changed in place. For a\nb\n
    // against a\nc\n that is one kept line and one changed: 1 0 0 1.
    const struct
    {
        const char *oldText;
        const char *newText;
        QStringList options;
        int exitCode;
        const char *stats;
    } rows[] = {
            {"a\nb\n", "a\nb\n", {}, 0, "2 0 0 0"},
            {"a\nb\n", "a\nc\n", {}, 1, "1 0 0 1"},
            {"", "", {}, 0, "0 0 0 0"},
            {"", "x\n", {}, 1, "0 1 0 0"},
            {"Hello World\n", "hello world\n", {}, 1, "0 0 0 1"},
            {"Hello World\n", "hello world\n", {"-i"}, 0, "1 0 0 0"},
            {"a b\tc\n", "abc\n", {"-w"}, 0, "1 0 0 0"},
            {"A b\n", "ab\n", {"-i", "-w"}, 0, "1 0 0 0"},
            // Case-insensitive for Cyrillic too.
            {"\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2\n",
             "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n",
             {"-i"},
             0,
             "1 0 0 0"},
            // "аб" and "01" share the checksum of their low bytes, yet are different lines.
            {"\xd0\xb0\xd0\xb1\n", "01\n", {}, 1, "0 0 0 1"},
            // The last line without its line feed is not the same line as with it.
            {"a\nb", "a\nb\n", {}, 1, "1 0 0 1"},
    };
    for (const auto &row : rows) {
        const QString oldPath = Write(QStringLiteral("old"), row.oldText);
        const QString newPath = Write(QStringLiteral("new"), row.newText);
        // Each row runs twice, once with --stats and once without, with the row's options placed
        // before the file names.
        const Result stats = BasaltDiff(QStringList(row.options)
                                        << QStringLiteral("--stats") << oldPath << newPath);
        EXPECT_EQ(stats.exitCode, row.exitCode) << row.oldText;
        EXPECT_EQ(stats.out, QByteArray(row.stats) + '\n') << row.oldText;
        const Result script = BasaltDiff(QStringList(row.options) << oldPath << newPath);
        EXPECT_EQ(script.exitCode, row.exitCode) << row.oldText;
        // A script is printed only when the texts differ, so empty output must go with exit code
        // 0.
        EXPECT_EQ(script.out.isEmpty(), row.exitCode == 0) << row.oldText;
    }

    const QString present = Write(QStringLiteral("present"), "x\n");
    // Bad invocations: a missing file, a single operand and an unknown option must each exit with
    // 2, name the trouble on standard error and print nothing on standard output.
    const struct
    {
        QStringList args;
        const char *message;
    } troubles[] = {
            {{present, fDir.filePath(QStringLiteral("missing"))}, "missing"},
            {{present}, "usage"},
            {{QStringLiteral("-x"), present, present}, "unknown option -x"},
    };
    for (const auto &row : troubles) {
        const Result r = BasaltDiff(row.args);
        EXPECT_EQ(r.exitCode, 2) << row.message;
        EXPECT_TRUE(r.err.contains(row.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(BasaltDiffTool, UnifiedScriptMatchesDiffAndPatch)
{
    const QByteArray lines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n";
    const QString oldPath = Write(QStringLiteral("old"), lines);
    const QString newPath = Write(QStringLiteral("new"),
                                  QByteArray(lines).replace("8\n", "eight\n"));
    const Result r = BasaltDiff({oldPath, newPath});
    ASSERT_EQ(r.exitCode, 1);
    const QList<QByteArray> out = r.out.split('\n');
    ASSERT_GE(out.size(), 3);
    // A header line holds the path and then a tab. Nothing after the tab is checked.
    EXPECT_TRUE(out[0].startsWith("--- " + oldPath.toUtf8() + '\t'));
    EXPECT_TRUE(out[1].startsWith("+++ " + newPath.toUtf8() + '\t'));
    EXPECT_EQ(r.out.mid(r.out.indexOf("@@")),
              "@@ -5,7 +5,7 @@\n 5\n 6\n 7\n-8\n+eight\n 9\n 10\n 11\n");

    // These edge cases are checked only by applying the script with patch: empty texts, a final
    // line without a line feed on either side, CRLF lines and repeated lines.
    const struct
    {
        const char *label;
        QByteArray oldText;
        QByteArray newText;
    } rows[] = {
            {"from nothing", "", "a\nb\n"},
            {"to nothing", "a\nb\n", ""},
            {"line feed added at the end", "a\nb", "a\nb\n"},
            {"line feed removed at the end", "a\nb\n", "a\nb"},
            {"both open, last line changed", "a\nb", "a\nc"},
            {"both open, equal end", "x\na\nb", "y\na\nb"},
            {"carriage returns kept", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n"},
            {"two hunks and a joined one",
             QByteArray(lines),
             QByteArray(lines)
                     .replace("2\n", "")
                     .replace("9\n", "nine\n")
                     .replace("15\n", "15\n15b\n")},
            {"repeated lines", "{\n}\n{\n}\n\n\n{\n", "}\n{\n\n{\n}\n}\n"},
    };
    for (const auto &row : rows)
        ExpectPatchGivesNew(Write(QStringLiteral("old"), row.oldText),
                            Write(QStringLiteral("new"), row.newText),
                            row.label);
}

// For generated pairs the engine must find as few changed lines as GNU diff --minimal, and its
// script must turn the old text into the new one.
TEST_F(BasaltDiffTool, AsShortAsGnuDiffMinimal)
{
    int pairs = 0;
    // Three sizes, three edit shares and four seeds give 36 pairs. The seed depends on the size
    // and the seed number but not on the share, so the three shares of one size start from the
    // same random sequence.
    for (const size_t lines : {40, 300, 3000}) {
        for (const double share : {0.01, 0.10, 0.30}) {
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                const TextPair pair = MakeTextPair(seed * 1000 + lines, lines, share);
                const QString oldPath = Write(QStringLiteral("old"),
                                              QByteArray::fromStdString(pair.oldText));
                const QString newPath = Write(QStringLiteral("new"),
                                              QByteArray::fromStdString(pair.newText));
                const std::string label = std::to_string(lines) + " lines, " + std::to_string(share)
                                          + ", seed " + std::to_string(seed);

                const Result gnu = RunProgram(QStringLiteral("diff"),
                                              {QStringLiteral("--minimal"), oldPath, newPath});
                // Exit code 2 from diff means trouble, and the count below would then mean
                // nothing.
                ASSERT_NE(gnu.exitCode, 2) << label;
                // In diff's normal output each removed line starts with < and each added line with
                // >, so counting them gives the number of changed lines.
                int gnuChanged = 0;
                for (const QByteArray &line : gnu.out.split('\n'))
                    gnuChanged += line.startsWith('<') || line.startsWith('>');

                const Result stats = BasaltDiff({QStringLiteral("--stats"), oldPath, newPath});
                ASSERT_EQ(stats.exitCode, gnu.exitCode) << label;
                const QList<QByteArray> counts = stats.out.trimmed().split(' ');
                ASSERT_EQ(counts.size(), 4) << label;
                // A line changed in place counts as one removal plus one addition, so the fourth
                // field is doubled. For counts 30 2 3 4 that is 2 + 3 + 8 = 13 lines, which must
                // match diff.
                const int changed = counts[1].toInt() + counts[2].toInt() + 2 * counts[3].toInt();
                EXPECT_EQ(changed, gnuChanged) << label;
                // Unchanged, old-only and changed lines together must cover every line of the old
                // text. MakeTextPair ends each line with a line feed, so counting line feeds
                // counts the lines.
                EXPECT_EQ(counts[0].toInt() + counts[2].toInt() + counts[3].toInt(),
                          int(QByteArray::fromStdString(pair.oldText).count('\n')))
                        << label;

                ExpectPatchGivesNew(oldPath, newPath, label.c_str());
                ++pairs;
            }
        }
    }
    // Confirms that all 36 combinations ran.
    EXPECT_EQ(pairs, 36);
}

TEST_F(BasaltDiffTool, InterruptCancelsTheComparison)
{
    // Large and different enough to run for seconds.
    const TextPair pair = MakeTextPair(7, 300000, 0.30);
    const QString oldPath = Write(QStringLiteral("old"), QByteArray::fromStdString(pair.oldText));
    const QString newPath = Write(QStringLiteral("new"), QByteArray::fromStdString(pair.newText));
    QProcess p;
    p.start(QStringLiteral(BASALT_DIFF), {QStringLiteral("--stats"), oldPath, newPath});
    ASSERT_TRUE(p.waitForStarted(30000));
    // The run must still be going after three seconds, or the signal would come too late to test
    // anything.
    ASSERT_FALSE(p.waitForFinished(3000)) << "finished before it could be interrupted";
    // Times only the span from the signal to the end of the process.
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_LT(timer.elapsed(), 5000);
    // A normal exit with code 2 shows that the program handled SIGINT itself instead of being
    // terminated by it, and that it printed no partial counts.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_EQ(p.readAllStandardError(), "basalt-diff: cancelled\n");
}
