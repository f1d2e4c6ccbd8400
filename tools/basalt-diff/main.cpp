// basalt-diff: compares two text files line by line with the library's difference engine and
// prints the edit script in the unified format (as diff -u does, for patch), or the statistics.
// Exit status as diff's: 0 equal, 1 different, 2 trouble.

#include "basalt/controls/DiffView.h"
#include "basalt/utils/DiffUnit.h"
#include "platform/core/Exception.h"
#include "tools/basalt-diff/TextLines.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Printed on stdout with exit status 0 for -h or --help, and on stderr with exit status 2 after an
// unknown option or when there are not exactly two file names.
const char Usage[] = "usage: basalt-diff [-i] [-w] [--stats] [--ansi] [--gui] OLD NEW\n"
                     "  -i       ignore case\n"
                     "  -w       ignore blanks and tabs\n"
                     "  --stats  print \"matches adds deletes modifies\" instead of the script\n"
                     "  --ansi   the files are in the ANSI code page (default UTF-8)\n"
                     "  --gui    show the two files side by side\n";

std::atomic<bool> Interrupted{false};
// The TDiff that Compare is executing, so the signal handler can reach it. It is null before and
// after Execute, and then an interrupt only sets the flag. It is atomic so the handler reads a
// whole pointer.
std::atomic<TDiff *> RunningDiff{nullptr};

// An interrupt stops the comparison at its next check instead of killing the process.
void OnInterrupt(int)
{
    Interrupted.store(true);
    // The pointer is loaded once. A signal before Compare stores the diff, or after it clears it,
    // finds null and cancels nothing.
    if (TDiff *diff = RunningDiff.load())
        diff->Cancel();
}

// The file's name, a tab, its modification time and its UTC offset as ±hhmm, the header form of
// diff -u. The format pads the milliseconds with six zeros to nine fraction digits, so
// 12:30:05.250 prints as 12:30:05.250000000.
std::string Header(const QString &fileName)
{
    const QDateTime modified = QFileInfo(fileName).lastModified();
    // offsetFromUtc is in seconds, so this gives minutes. For example, 10800 gives 180, printed as
    // +0300, and -19800 gives -330, printed as -0530.
    const int offset = modified.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                                 .arg(offset < 0 ? u'-' : u'+')
                                 .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                                 .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    return fileName.toStdString() + '\t'
           + modified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz000000 ")).toStdString()
           + zone.toStdString();
}

// Reads and numbers both files, then runs the engine on the numbers only. It returns 0 for equal,
// 1 for different and 2 for cancelled. Read errors are thrown up to main's catch.
int Compare(const QString &oldName, const QString &newName, const LineCompareMode &mode, bool stats)
{
    const TextLines oldText = ReadTextLines(oldName);
    const TextLines newText = ReadTextLines(newName);
    std::vector<int32_t> oldNumbers, newNumbers;
    NumberLines(oldText, newText, mode, oldNumbers, newNumbers);

    TDiff diff;
    // The diff is published before the handlers are installed again, so an interrupt during
    // Execute reaches this object.
    RunningDiff.store(&diff);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const bool done = diff.Execute(oldNumbers.data(),
                                   newNumbers.data(),
                                   int(oldNumbers.size()),
                                   int(newNumbers.size()));
    // Cleared before diff goes out of scope, so a later signal never calls Cancel on a destroyed
    // object.
    RunningDiff.store(nullptr);
    // A false result from Execute is reported as a cancellation; no script or statistics are
    // printed.
    if (!done) {
        std::fputs("basalt-diff: cancelled\n", stderr);
        return 2;
    }
    const TDiffStats s = diff.DiffStats();
    // Only adds, deletes and modifies make the files different. The same test gives the exit
    // status in --stats mode too, so --stats still returns 1 for different files.
    const bool equal = s.adds == 0 && s.deletes == 0 && s.modifies == 0;
    if (stats) {
        std::printf("%d %d %d %d\n", s.matches, s.adds, s.deletes, s.modifies);
    } else if (!equal) {
        // The script is built only for different files, so equal files print nothing and exit with
        // 0.
        const std::string out = UnifiedDiff(diff,
                                            oldText,
                                            newText,
                                            Header(oldName),
                                            Header(newName));
        // fwrite writes the bytes as they are, so lines holding zero bytes are copied whole.
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return equal ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Installed from the start, so an interrupt while reading or numbering only sets the flag,
    // since no diff is running yet.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    LineCompareMode mode;
    mode.encoding = TEncoding::UTF8;
    bool stats = false;
    bool ansi = false;
    bool gui = false;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "-i") == 0)
            mode.ignoreCase = true;
        else if (std::strcmp(arg, "-w") == 0)
            mode.ignoreBlanks = true;
        else if (std::strcmp(arg, "--stats") == 0)
            stats = true;
        else if (std::strcmp(arg, "--ansi") == 0)
            ansi = true;
        else if (std::strcmp(arg, "--gui") == 0)
            gui = true;
        else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "basalt-diff: unknown option %s\n%s", arg, Usage);
            return 2;
        } else
            files << QString::fromLocal8Bit(arg);
    }
    if (files.size() != 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    try {
        // The encoding reaches DecodeText only. NumberLines compares raw bytes unless -i or -w is
        // given, so --ansi changes the script only together with them, but always changes the
        // GUI's text.
        if (ansi)
            mode.encoding = AnsiEncoding();
        if (gui) {
            // The GUI runs no TDiff of its own here, so Ctrl+C is given back its default action
            // and ends the process.
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            QApplication app(argc, argv);
            DiffView view;
            view.setWindowTitle(QStringLiteral("%1 - %2").arg(files[0], files[1]));
            view.SetIgnoreCase(mode.ignoreCase);
            view.SetIgnoreBlanks(mode.ignoreBlanks);
            // Both files are read before the window appears. A read error throws to the catch
            // below and exits with 2 without showing a window.
            const TextLines oldText = ReadTextLines(files[0]);
            const TextLines newText = ReadTextLines(files[1]);
            view.resize(1100, 700);
            view.show();
            // Compared inside the event loop, so that closing the window during a long
            // comparison ends the program.
            QTimer::singleShot(0, &view, [&] {
                view.SetTexts(DecodeText(oldText.data, mode.encoding),
                              DecodeText(newText.data, mode.encoding));
            });
            // Any nonzero exit code of the event loop is mapped to diff's trouble status.
            return app.exec() == 0 ? 0 : 2;
        }
        return Compare(files[0], files[1], mode, stats);
    } catch (const std::exception &e) {
        // Any std::exception from reading, decoding or comparing ends here with status 2, keeping
        // 1 for "different".
        std::fprintf(stderr, "basalt-diff: %s\n", e.what());
        return 2;
    }
}
