/*
 * Drives Word automation through the Word.Application ProgID with late-bound calls and checks its
 * results against files read back by Python. SetUp writes form.dotx, Lib.dotm and gone.dotm into
 * the fixture's home with an inline script, then creates the application object, and TearDown
 * quits it. The first test runs through add-in handling and creating a document from a template.
 * It then hands XML rows to the CreateAndSaveReport macro through a named mutex and a shared
 * memory block, both named after the document. It checks Run's result, the call log and the saved
 * file. The second test registers Echo and checks how Run resolves macro names.
 */
#include "tests/outside/office/OfficeTestSupport.h"

#include "platform/os/NamedMutex.h"
#include "platform/os/SharedMemory.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// A document template and a template library, written as plain zip files of XML parts.
const char MakeTemplates[] = R"py(
import sys, zipfile
def write(path, main_type, body):
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="' + main_type + '"/></Types>')
        z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + body + '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>')
        z.writestr('word/custom.bin', b'\x00\x01keep')
write(sys.argv[1] + '/form.dotx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml', '<w:p><w:r><w:t>Справка</w:t></w:r></w:p>')
write(sys.argv[1] + '/Lib.dotm', 'application/vnd.ms-word.template.macroEnabledTemplate.main+xml', '')
write(sys.argv[1] + '/gone.dotm', 'application/vnd.ms-word.template.macroEnabledTemplate.main+xml', '')
)py";

// The paragraphs of a document (tabs as "\t"), the main part's content type and whether the
// unknown part came through unchanged.
const char ReadDocument[] = R"py(
import sys, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
body = z.read('word/document.xml').decode()
for p in re.findall(r'<w:p>(.*?)</w:p>', body):
    print(re.sub(r'<w:tab/>', '\t', re.sub(r'<w:t[^>]*>([^<]*)</w:t>', r'\1', p)).replace('<w:r>', '').replace('</w:r>', ''))
print(re.search(r'PartName="/word/document.xml" ContentType="([^"]*)"', z.read('[Content_Types].xml').decode()).group(1))
print(z.read('word/custom.bin') == b'\x00\x01keep')
)py";

// The buffer is zero-filled and two bytes longer than the text, so the last UTF-16 unit stays zero
// as a terminator; "ab" gives 61 00 62 00 00 00.
QByteArray Utf16WithZero(const QString &AText)
{
    QByteArray bytes(2 * AText.size() + 2, '\0');
    qToLittleEndian<char16_t>(AText.utf16(), AText.size(), bytes.data());
    return bytes;
}

class WordTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The home folder is the script's argument, so the templates land where Office.File looks
        // for them.
        RunPython(QString::fromUtf8(MakeTemplates), {Office.File(QString())});
        // Member initialisers run before SetUp, so the library is already registered when this
        // creation happens.
        Word = CreateOleObject(QStringLiteral("Word.Application"));
    }
    void TearDown() override
    {
        // Word is empty if creation failed, and Quit is then skipped.
        if (Word)
            Call(Word.get(), QStringLiteral("Quit"), {EmptyParam(), EmptyParam(), EmptyParam()});
    }

    // Declared before Word, so the library is loaded first and is freed only after the Word
    // pointer has released its object.
    OfficeFixture Office{QStringLiteral(OFFICE_WORD_LIBRARY)};
    ComPtr<IDispatch> Word;
};

// The saved-report run of a Word report: the library installed past a broken add-in, the new
// document from the template, the data handed over in the block named after the document.
TEST_F(WordTest, CreateAndSaveReportWritesTheHandedOverRowsIntoTheDocument)
{
    // The running object must be the same instance that CreateOleObject returned.
    EXPECT_EQ(GetActiveOleObject(QStringLiteral("Word.Application")), Word);
    Put(Word.get(), QStringLiteral("Visible"), false);
    Put(Word.get(), QStringLiteral("ScreenUpdating"), false);
    const ComPtr<IDispatch> addIns = Object(Get(Word.get(), QStringLiteral("AddIns")));
    // The file is deleted right after it is added, so this add-in entry points at a file that no
    // longer exists.
    Call(addIns.get(), QStringLiteral("Add"), {Office.File(QStringLiteral("gone.dotm")), true});
    QFile::remove(Office.File(QStringLiteral("gone.dotm")));
    // Index 1 is the only entry so far, which is the broken one.
    const ComPtr<IDispatch> broken = Object(Get(addIns.get(), QStringLiteral("Item"), {1}));
    EXPECT_NE(MessageOf([&] {
                  Get(broken.get(), QStringLiteral("Installed"));
              }).find("no longer available"),
              std::string::npos);
    // Deleting it leaves the collection empty, which is why Count is 1 after Lib.dotm is added.
    Call(broken.get(), QStringLiteral("Delete"));
    const ComPtr<IDispatch> library = Object(Call(addIns.get(),
                                                  QStringLiteral("Add"),
                                                  {Office.File(QStringLiteral("Lib.dotm")), true}));
    EXPECT_EQ(Get(addIns.get(), QStringLiteral("Count")).AsInteger(), 1);
    EXPECT_EQ(Get(library.get(), QStringLiteral("Name")).AsString(), u"Lib.dotm");
    EXPECT_TRUE(Get(library.get(), QStringLiteral("Installed")).AsBoolean());

    const ComPtr<IDispatch> documents = Object(Get(Word.get(), QStringLiteral("Documents")));
    const ComPtr<IDispatch> document = Object(Call(documents.get(),
                                                   QStringLiteral("Add"),
                                                   {Office.File(QStringLiteral("form.dotx"))}));
    // The name Document1 is the suffix of the mutex and block names below.
    EXPECT_EQ(Get(document.get(), QStringLiteral("Name")).AsString(), u"Document1");

    SharedMemory block;
    {
        // The mutex and the byte copy leave scope before Run, while block lives in the outer scope
        // so the mapping still exists when the macro reads it.
        NamedMutex mutex(QStringLiteral("QorToExcelMutex#Document1"));
        ASSERT_TRUE(mutex.Acquire(10000));
        const QByteArray bytes = Utf16WithZero(
                QStringLiteral("<DATA><ROW a=\"Итого\" b=\"12.5\"/><ROW a=\"x\"/></DATA>"));
        // The size includes the two-byte terminator from Utf16WithZero.
        ASSERT_TRUE(block.Create(QStringLiteral("QorToExcelMap#Document1"), bytes.size()));
        std::memcpy(block.Map(), bytes.constData(), size_t(bytes.size()));
    }
    const QString target = Office.File(QStringLiteral("out.doc"));
    // Clearing the log here keeps the add-in and document calls above out of the comparison below.
    Office.ClearCalls();
    // Run takes the macro name, the home folder, the target path and a flag, and its result here
    // is the document's name.
    EXPECT_EQ(Call(Word.get(),
                   QStringLiteral("Run"),
                   {QStringLiteral("CreateAndSaveReport"), Office.File(QString()), target, true})
                      .AsString(),
              u"Document1");
    // The count must fall from 1 to 0, so the document is closed by the end of the run.
    EXPECT_EQ(Get(documents.get(), QStringLiteral("Count")).AsInteger(), 0);
    // "2 rows" matches the two ROW elements written into the block.
    EXPECT_EQ(Office.Calls(),
              (QStringList{QStringLiteral("Word.Application.Run CreateAndSaveReport, %1, %2, True")
                                   .arg(Office.File(QString()), target),
                           QStringLiteral("Word.Macro.CreateAndSaveReport QorToExcelMap#Document1, "
                                          "2 rows, Document1")}));

    // The output is the template's paragraph, then one paragraph per row with its attributes
    // joined by a tab; the second row has only a, giving "x". Then come the main part's content
    // type and True when custom.bin is unchanged.
    EXPECT_EQ(QString::fromUtf8(RunPython(QString::fromUtf8(ReadDocument), {target})),
              QStringLiteral("Справка\nИтого\t12.5\nx\n"
                             "application/"
                             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+"
                             "xml\nTrue\n"));
}

// Returns the document name, a colon and the first argument as text; with no document open it
// gives ":" followed by the first argument.
HRESULT Echo(void *,
             IDispatch *,
             const char16_t *document,
             const Variant *args,
             uint32_t count,
             Variant *result,
             BSTR *)
{
    *result = QString::fromUtf16(document) + u':' + (count > 0 ? VarToStr(args[0]) : QString());
    return S_OK;
}

TEST_F(WordTest, RunFindsRegisteredMacrosByTheirLastNameAndRefusesUnknownOnes)
{
    Office.RegisterMacro(QStringLiteral("Echo"), Echo);
    // Only the last dotted segment, "echo", is matched, and it matches the registered "Echo"
    // despite the different case; no document is open yet, hence the empty name.
    EXPECT_EQ(Call(Word.get(),
                   QStringLiteral("Run"),
                   {QStringLiteral("Project.Module1.echo"), QStringLiteral("task")})
                      .AsString(),
              u":task");
    // The added document is passed to the macro as Document1 on the next Run.
    Call(Object(Get(Word.get(), QStringLiteral("Documents"))).get(), QStringLiteral("Add"));
    EXPECT_EQ(Call(Word.get(), QStringLiteral("Run"), {QStringLiteral("Echo")}).AsString(),
              u"Document1:");
    EXPECT_EQ(MessageOf([&] {
                  Call(Word.get(), QStringLiteral("Run"), {QStringLiteral("Missing")});
              }),
              "EOleException: Unable to run the specified macro");
    // Adding an add-in whose file doesn't exist must fail with a file-not-found message.
    EXPECT_NE(MessageOf([&] {
                  Call(Object(Get(Word.get(), QStringLiteral("AddIns"))).get(),
                       QStringLiteral("Add"),
                       {Office.File(QStringLiteral("none.dotm"))});
              }).find("couldn't find your file"),
              std::string::npos);
}

} // namespace
