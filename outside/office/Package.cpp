#include "outside/office/Package.h"

#include "outside/office/OfficeXml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A part larger than this is refused: the stand-in reads whole parts into memory.
constexpr zip_uint64_t MaxPartSize = zip_uint64_t(512) * 1024 * 1024;

QString ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

[[noreturn]] void Fail(const QString &fileName, const QString &reason)
{
    throw EOfficeFileError(QStringLiteral("Cannot use the file \"%1\": %2").arg(fileName, reason));
}

} // namespace

TOfficePackage TOfficePackage::Load(const QString &fileName)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &code);
    if (!archive)
        Fail(fileName, ZipErrorText(code));
    const auto closeArchive = qScopeGuard([archive] { zip_discard(archive); });

    TOfficePackage package;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            Fail(fileName, QString::fromLocal8Bit(zip_strerror(archive)));
        const QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(u'/'))
            continue; // a folder entry carries no part
        if (stat.size > MaxPartSize)
            Fail(fileName, QStringLiteral("the part %1 is too large").arg(name));
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file)
            Fail(fileName, QString::fromLocal8Bit(zip_strerror(archive)));
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t read = zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        if (read < 0 || zip_uint64_t(read) != stat.size)
            Fail(fileName, QStringLiteral("the part %1 cannot be read").arg(name));
        package.FParts.emplace_back(name, std::move(data));
    }
    return package;
}

void TOfficePackage::Save(const QString &fileName) const
{
    const QFileInfo target(fileName);
    if (!target.absoluteDir().exists())
        Fail(fileName, QStringLiteral("the folder does not exist"));
    const QString temporary = target.absoluteDir().filePath(
            QStringLiteral(".~%1.%2.tmp")
                    .arg(target.fileName())
                    .arg(QCoreApplication::applicationPid()));
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(temporary).constData(),
                              ZIP_CREATE | ZIP_TRUNCATE,
                              &code);
    if (!archive)
        Fail(fileName, ZipErrorText(code));
    auto discard = qScopeGuard([&] {
        zip_discard(archive);
        QFile::remove(temporary);
    });
    for (const auto &[name, data] : FParts) {
        // The buffers outlive zip_close, which reads them.
        zip_source_t *source = zip_source_buffer(archive,
                                                 data.constData(),
                                                 zip_uint64_t(data.size()),
                                                 0);
        if (!source)
            Fail(fileName, QString::fromLocal8Bit(zip_strerror(archive)));
        if (zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            Fail(fileName, QString::fromLocal8Bit(zip_strerror(archive)));
        }
    }
    if (zip_close(archive) != 0)
        Fail(fileName, QString::fromLocal8Bit(zip_strerror(archive)));
    discard.dismiss();
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        QFile::remove(temporary);
        Fail(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

bool TOfficePackage::Has(const QString &name) const
{
    for (const auto &part : FParts) {
        if (part.first == name)
            return true;
    }
    return false;
}

const QByteArray &TOfficePackage::Part(const QString &name) const
{
    for (const auto &part : FParts) {
        if (part.first == name)
            return part.second;
    }
    throw EOfficeFileError(QStringLiteral("The package has no part %1").arg(name));
}

void TOfficePackage::SetPart(const QString &name, QByteArray data)
{
    for (auto &part : FParts) {
        if (part.first == name) {
            part.second = std::move(data);
            return;
        }
    }
    FParts.emplace_back(name, std::move(data));
}

QStringList TOfficePackage::Names() const
{
    QStringList names;
    for (const auto &part : FParts)
        names.append(part.first);
    return names;
}

QString ResolvePartName(const QString &sourcePart, const QString &target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target).mid(1);
    const int slash = sourcePart.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : sourcePart.left(slash + 1);
    const QString path = QDir::cleanPath(QStringLiteral("/") + folder + target);
    return path.mid(1);
}

QString RelationshipsPartName(const QString &part)
{
    const int slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1)
           + QStringLiteral(".rels");
}

namespace {

const QString ContentTypesPart = QStringLiteral("[Content_Types].xml");

} // namespace

QString TOfficePackage::MainPart() const
{
    const QString relationships = QStringLiteral("_rels/.rels");
    const IXMLDOMDocument root = ParsePart(Part(relationships), relationships);
    for (const IXMLDOMElement &relationship :
         ChildElements(root.documentElement(), QStringLiteral("Relationship"))) {
        if (Attribute(relationship, QStringLiteral("Type")).endsWith(u"/officeDocument"))
            return ResolvePartName(QString(), Attribute(relationship, QStringLiteral("Target")));
    }
    throw EOfficeFileError(QStringLiteral("The file is damaged: it names no main part"));
}

QString TOfficePackage::ContentType(const QString &part) const
{
    const IXMLDOMDocument types = ParsePart(Part(ContentTypesPart), ContentTypesPart);
    for (const IXMLDOMElement &entry :
         ChildElements(types.documentElement(), QStringLiteral("Override"))) {
        if (Attribute(entry, QStringLiteral("PartName")) == u'/' + part)
            return Attribute(entry, QStringLiteral("ContentType"));
    }
    return {};
}

void TOfficePackage::SetContentType(const QString &part, const QString &type)
{
    const IXMLDOMDocument types = ParsePart(Part(ContentTypesPart), ContentTypesPart);
    const IXMLDOMElement root = types.documentElement();
    IXMLDOMElement entry;
    for (const IXMLDOMElement &candidate : ChildElements(root, QStringLiteral("Override"))) {
        if (Attribute(candidate, QStringLiteral("PartName")) == u'/' + part)
            entry = candidate;
    }
    if (!entry) {
        entry = AppendElement(root, QStringLiteral("Override"), root.namespaceURI());
        entry.setAttribute(QStringLiteral("PartName"), u'/' + part);
    }
    entry.setAttribute(QStringLiteral("ContentType"), type);
    SetPart(ContentTypesPart, types.xml().toUtf8());
}
