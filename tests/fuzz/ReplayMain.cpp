#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

// Runs a fuzz target over its corpus without libFuzzer: every file named on the command line,
// and every file under each folder named, is fed to LLVMFuzzerTestOneInput once. A fault shows as
// the crash or sanitizer report it causes; the exit status is 1 when no input was found.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize);

int main(int argc, char **argv)
{
    int count = 0;
    const auto run = [&count](const QString &APath) {
        QFile file(APath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(APath));
            return;
        }
        const QByteArray data = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()),
                               size_t(data.size()));
        ++count;
    };
    for (int i = 1; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        if (!QFileInfo(path).isDir()) {
            run(path);
            continue;
        }
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            run(it.next());
    }
    std::printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
