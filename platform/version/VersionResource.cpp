/*
 * Finds the ".qor_version" section of an ELF file through libelf and parses its bytes into a
 * TVersionResource. ReadVersionResource opens the file and walks the section headers by name;
 * ParseBlock then reads the block through a BlockReader: a 16-byte header, thirteen 32-bit fixed
 * fields, then string tables of NUL-terminated UTF-8 name and value pairs. Any failure on the way
 * yields std::nullopt. Translations and Value then search the parsed tables.
 */
#include "platform/version/VersionResource.h"

#include <QFile>
#include <QStringDecoder>

#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <unistd.h>

namespace {

const char kSectionName[] = ".qor_version";
const char kMagic[8] = {'Q', 'O', 'R', 'V', 'E', 'R', 'S', '1'};
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
// Magic (8) plus block size and table count (4 each) make 16; the thirteen fixed fields at 4 bytes
// each add 52, so 68 bytes.
constexpr size_t kHeaderSize = 16 + 13 * 4;

// Reads the block front to back; every read is checked against the block's end, so a garbled
// block yields nothing instead of reading past it.
class BlockReader
{
public:
    BlockReader(const unsigned char *data, size_t size)
        : FData(data)
        , FSize(size)
    {}

    size_t Position() const { return FPosition; }
    // Only ever shrinks the readable part, and only below what the caller checked is there.
    void Limit(size_t size) { FSize = size; }
    void Skip(size_t count) { FPosition += count; }

    // Little-endian over width bytes (2 or 4 here): bytes 34 12 with width 2 give 0x1234. With too
    // few bytes left it fails without moving.
    bool ReadUInt(uint32_t &value, int width)
    {
        if (FSize - FPosition < size_t(width))
            return false;
        value = 0;
        for (int i = 0; i < width; ++i)
            value |= uint32_t(FData[FPosition + i]) << (8 * i);
        FPosition += width;
        return true;
    }

    // A NUL-terminated UTF-8 text; invalid UTF-8 is a garbled block.
    bool ReadText(QString &text)
    {
        // Searches only up to the readable end, so a text with no NUL before it fails.
        const void *end = std::memchr(FData + FPosition, 0, FSize - FPosition);
        if (!end)
            return false;
        const auto length = size_t(static_cast<const unsigned char *>(end) - (FData + FPosition));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(QByteArrayView(FData + FPosition, qsizetype(length)));
        FPosition += length + 1;
        return !decoder.hasError();
    }

private:
    const unsigned char *FData;
    size_t FSize;
    size_t FPosition = 0;
};

std::optional<TVersionResource> ParseBlock(const unsigned char *data, size_t size)
{
    // Checking the minimum size first keeps the magic compare and the unchecked header and
    // fixed-field reads below inside the data.
    if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    BlockReader block(data, size);
    block.Skip(sizeof kMagic);
    uint32_t blockSize = 0;
    uint32_t tableCount = 0;
    block.ReadUInt(blockSize, 4);
    block.ReadUInt(tableCount, 4);
    // The declared size must cover the header and fit in the section; bytes after it in the
    // section are ignored.
    if (blockSize < kHeaderSize || blockSize > size)
        return std::nullopt;
    block.Limit(blockSize);

    TVersionResource resource;
    resource.Size = blockSize;
    TVersionFixedInfo &fixed = resource.FixedInfo;
    for (uint32_t *field : {&fixed.Signature,
                            &fixed.StrucVersion,
                            &fixed.FileVersionMS,
                            &fixed.FileVersionLS,
                            &fixed.ProductVersionMS,
                            &fixed.ProductVersionLS,
                            &fixed.FileFlagsMask,
                            &fixed.FileFlags,
                            &fixed.FileOS,
                            &fixed.FileType,
                            &fixed.FileSubtype,
                            &fixed.FileDateMS,
                            &fixed.FileDateLS}) {
        block.ReadUInt(*field, 4);
    }
    if (fixed.Signature != kFixedSignature)
        return std::nullopt;

    for (uint32_t t = 0; t < tableCount; ++t) {
        // Each table opens with four 2-byte fields; the fourth is read only to step over it.
        uint32_t language = 0, codePage = 0, stringCount = 0, reserved = 0;
        if (!block.ReadUInt(language, 2) || !block.ReadUInt(codePage, 2)
            || !block.ReadUInt(stringCount, 2) || !block.ReadUInt(reserved, 2))
            return std::nullopt;
        TVersionStringTable table;
        table.Translation = {uint16_t(language), uint16_t(codePage)};
        // stringCount comes from the block; a count larger than the texts present fails at the
        // first missing NUL.
        for (uint32_t s = 0; s < stringCount; ++s) {
            TVersionString entry;
            if (!block.ReadText(entry.Name) || !block.ReadText(entry.Value))
                return std::nullopt;
            table.Strings.append(entry);
        }
        resource.Tables.append(table);
    }
    // The block ends exactly where its size says: anything else means it was damaged.
    if (block.Position() != blockSize)
        return std::nullopt;
    return resource;
}

struct ElfCloser
{
    void operator()(Elf *elf) const { elf_end(elf); }
};

struct FdCloser
{
    int Fd;
    // Declared before the Elf handle in ReadVersionResource, so it is destroyed after it and
    // elf_end runs while the file is still open.
    ~FdCloser()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

QString TVersionTranslation::Key() const
{
    // Each number is padded to four uppercase hex digits: Language 0x0409 and CodePage 1200
    // (0x04B0) give "040904B0".
    return QStringLiteral("%1%2")
            .arg(Language, 4, 16, QLatin1Char('0'))
            .arg(CodePage, 4, 16, QLatin1Char('0'))
            .toUpper();
}

QList<TVersionTranslation> TVersionResource::Translations() const
{
    QList<TVersionTranslation> translations;
    for (const TVersionStringTable &table : Tables)
        translations.append(table.Translation);
    return translations;
}

QString TVersionResource::Value(const QString &key, const QString &name) const
{
    // A table with the right key but without the name does not end the search; a later table with
    // the same key is tried.
    for (const TVersionStringTable &table : Tables) {
        if (table.Translation.Key().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        for (const TVersionString &entry : table.Strings) {
            if (entry.Name.compare(name, Qt::CaseInsensitive) == 0)
                return entry.Value;
        }
    }
    return {};
}

std::optional<TVersionResource> ReadVersionResource(const QString &fileName)
{
    // A function-local static: the library version is negotiated once, thread-safely, on the first
    // call.
    static const bool libelfReady = elf_version(EV_CURRENT) != EV_NONE;
    if (!libelfReady)
        return std::nullopt;

    const QByteArray path = fileName.isEmpty() ? QByteArray("/proc/self/exe")
                                               : QFile::encodeName(fileName);
    const FdCloser file{::open(path.constData(), O_RDONLY | O_CLOEXEC)};
    if (file.Fd < 0)
        return std::nullopt;
    // ELF_C_READ rather than a mapping: a file truncated under us must not fault.
    const std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.Fd, ELF_C_READ, nullptr));
    size_t namesIndex = 0;
    // The index of the section-name string table turns each sh_name offset into a name.
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || elf_getshdrstrndx(elf.get(), &namesIndex) != 0)
        return std::nullopt;

    for (Elf_Scn *section = elf_nextscn(elf.get(), nullptr); section;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            continue;
        const char *name = elf_strptr(elf.get(), namesIndex, header.sh_name);
        // The first section with this exact name wins; sections whose header or name cannot be
        // read are skipped.
        if (!name || std::strcmp(name, kSectionName) != 0)
            continue;
        // Blocks of several objects would follow one another; ours has one, the first counts.
        const Elf_Data *data = elf_rawdata(section, nullptr);
        // SHT_NOBITS sections occupy no bytes in the file, so there is nothing to parse.
        if (header.sh_type == SHT_NOBITS || !data || !data->d_buf)
            return std::nullopt;
        return ParseBlock(static_cast<const unsigned char *>(data->d_buf), data->d_size);
    }
    return std::nullopt;
}
