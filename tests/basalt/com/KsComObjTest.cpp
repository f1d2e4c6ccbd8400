/*
 * Tests how KsComObj registers and creates COM classes. ProcessFile and ProcessFiles enter a
 * file's coclasses into a process-wide table, ResolveComObj and GetComObjModuleName look them up
 * by name or by class identifier, and CreateComObj creates objects from that table or, for classes
 * not in it, through the registry. Each test copies the example server under a temporary home and
 * registers the copies it relies on itself. Because table entries stay for the rest of the
 * process, the registry test comes first. A last group checks the Currency conversions to and from
 * whole numbers.
 */
#include "basalt/com/KsComObj.h"

#include "tests/support/ExampleServer.h"

#include "platform/com/ComActivation.h"
#include "platform/com/ComServer.h"
#include "platform/core/PlatformNames.h"
#include "platform/os/OSError.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Copies of the example server under a temporary home; the tables are process-wide, so every
// test registers the files it relies on itself.
class KsComObjTest : public ::testing::Test
{
protected:
    // Copies the source library under the given name, creating any folders it needs. A failed copy
    // is only reported, and the path is returned either way.
    QString CopyServer(const QString &name, const char *source = COM_EXAMPLE_SERVER)
    {
        const QString path = FHome.file(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(source), path)) << path.toStdString();
        return path;
    }
    // Asks the object, through IExampleCalc, which file it was loaded from. This shows which copy
    // actually served a class. An object without the interface fails the test and gives an empty
    // string.
    static QString LibraryFileOf(const ComPtr<IUnknown> &object)
    {
        const ComPtr<IExampleCalc> calc = object.As<IExampleCalc>();
        EXPECT_TRUE(calc);
        WideString file;
        if (calc) {
            EXPECT_EQ(calc->GetLibraryFile(file.put()), S_OK);
        }
        return file.ToQString();
    }
    // Runs the call and returns the message of the exception of class E it throws. Exceptions of
    // other classes pass through unchanged; if nothing is thrown, the test fails and an empty
    // string comes back.
    template<class E>
    static QString MessageOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const E &e) {
            return e.Message();
        }
        ADD_FAILURE() << "no exception of the expected class";
        return {};
    }

    // The temporary home that every copied file lives under.
    TestHome FHome;
};

// Defined first: once a file has registered the example class, this process creates it from
// the table and no longer through the registry.
TEST_F(KsComObjTest, UnknownIdentifiersFallBackToTheRegistry)
{
    QString file;
    // Once a class is in the table, creation no longer reaches the registry, so this path can only
    // be tested in a fresh process.
    if (GetComObjModuleName(CLSID_Calculator, file))
        GTEST_SKIP() << "the class is in the table already; run this test on its own";
    const QString server = CopyServer(QStringLiteral("registered") + LibrarySuffix);
    // Registers the copy with an empty program identifier and the name "x".
    ASSERT_EQ(RegisterInprocServer(CLSID_Calculator, server, QString(), QStringLiteral("x")), S_OK);
    // The registry path needs COM to be initialised; the table path tested below does not.
    ASSERT_EQ(CoInitialize(), S_OK);
    const ComPtr<IUnknown> object = CreateComObj(CLSID_Calculator);
    EXPECT_EQ(LibraryFileOf(object), server);
    CoUninitialize();

    // Without initialisation the registry path fails, and says so in the product's words.
    EXPECT_EQ(MessageOf<EOleError>([] { CreateComObj(CLSID_Calculator); }),
              QStringLiteral("Класс %1 не зарегистрирован.").arg(GUIDToString(CLSID_Calculator)));
}

// ProcessFile reads the file's type library and enters each coclass as "library.class".
TEST_F(KsComObjTest, RegistersTheCoclassesOfAFileUnderLibraryAndClassName)
{
    const QString server = CopyServer(QStringLiteral("example") + LibrarySuffix);
    ProcessFile(server);

    // The same class resolves under all three spellings, so name lookup ignores case.
    for (const char *name :
         {"ComExample.Calculator", "comexample.calculator", "COMEXAMPLE.CALCULATOR"})
        EXPECT_EQ(ResolveComObj(QString::fromUtf8(name)), CLSID_Calculator) << name;
    EXPECT_EQ(ResolveComObj(QStringLiteral("ComExample.Declared")), CLSID_Declared);
    // Interfaces, enumerations and aliases are not classes.
    for (const char *name : {"ComExample.IExampleCalc",
                             "ComExample.ExampleColors",
                             "ComExample.ExampleAlias",
                             "ComExample.ExampleDisp",
                             "Calculator"}) {
        // The error repeats the name as it was given, not a class identifier.
        EXPECT_EQ(MessageOf<EOleError>([&] { ResolveComObj(QString::fromUtf8(name)); }),
                  QStringLiteral("Класс %1 не зарегистрирован.").arg(QString::fromUtf8(name)));
    }
    QString file;
    ASSERT_TRUE(GetComObjModuleName(CLSID_Calculator, file));
    EXPECT_EQ(file, server);
    // An identifier that no file has registered gives false.
    EXPECT_FALSE(GetComObjModuleName(MakeGUID("{0D000000-0000-0000-0000-000000000001}"), file));

    // No registry entry and no initialisation are needed.
    const ComPtr<IUnknown> object = CreateComObj(QStringLiteral("comexample.calculator"));
    EXPECT_EQ(LibraryFileOf(object), server);
}

TEST_F(KsComObjTest, TheFileProcessedLastServesTheClass)
{
    // Two copies of the same server declare the same class identifier.
    const QString first = CopyServer(QStringLiteral("first") + LibrarySuffix);
    const QString second = CopyServer(QStringLiteral("second") + LibrarySuffix);
    ProcessFile(first);
    ProcessFile(second);
    // The file processed later replaces the earlier one's entry.
    EXPECT_EQ(LibraryFileOf(CreateComObj(CLSID_Calculator)), second);
    ProcessFile(first);
    // Processing the first file again takes the class back, so the last call wins, not the first.
    EXPECT_EQ(LibraryFileOf(CreateComObj(QStringLiteral("ComExample.Calculator"))), first);
}

TEST_F(KsComObjTest, ProcessFilesRegistersTheMatchingEntriesOfAFolder)
{
    // The upper-case extension ".OCX" must still match the lower-case pattern "*.ocx" below.
    const QString control = CopyServer(QStringLiteral("controls/Grid.OCX"));
    CopyServer(QStringLiteral("controls/other") + LibrarySuffix);
    const QString folder = FHome.file(QStringLiteral("controls"));

    // The folder is given with a trailing slash here and without one at the later calls; both
    // forms must work.
    ProcessFiles(folder + u'/', QStringLiteral("*.ocx"));
    // The name is built from the normalised folder with "\" separators, as the product writes it.
    QString file;
    ASSERT_TRUE(GetComObjModuleName(CLSID_Calculator, file));
    // The stored name is built from the folder plus the entry's own spelling "Grid.OCX", with "\"
    // in place of "/".
    EXPECT_EQ(file, QString(folder).replace(u'/', u'\\') + QStringLiteral("\\Grid.OCX"));
    EXPECT_EQ(LibraryFileOf(CreateComObj(CLSID_Calculator)), control);

    // Nothing matches: nothing happens.
    ProcessFiles(folder, QStringLiteral("*.none"));
    // A folder that does not exist is treated like one where nothing matches: no error.
    ProcessFiles(FHome.file(QStringLiteral("missing")), QStringLiteral("*.ocx"));

    // A matching entry without a type library ends the run with the loader's error.
    QFile bad(FHome.file(QStringLiteral("controls/bad.ocx")));
    // An empty file with a matching name, so the loader finds no type library in it.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.close();
    try {
        ProcessFiles(folder, QStringLiteral("*.ocx"));
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError &e) {
        // The run stops with the type-library loader's own error code.
        EXPECT_EQ(e.ErrorCode(), TYPE_E_CANTLOADLIBRARY);
    }
}

TEST_F(KsComObjTest, CreationFailuresNameTheLibraryAndTheClass)
{
    // Builds the expected creation-error text: the inner message, a blank line, then a line for
    // the library file and a line for the class identifier, all separated by "\r".
    const auto wrapped = [](const QString &inner, const QString &file, const CLSID &clsid) {
        return QStringLiteral("Ошибка при создании COM-объекта:\r\r") + inner
               + QStringLiteral("\r\rБиблиотека: ") + file + QStringLiteral("\rКласс: ")
               + GUIDToString(clsid);
    };

    // The file was deleted after it was registered; also when reading its type library left the
    // library resident.
    for (const char *source : {COM_EXAMPLE_SERVER, COM_RESIDENT_SERVER}) {
        // The same case is run once for an ordinary server and once for one that stays resident
        // after its type library was read.
        const QString gone = CopyServer(QStringLiteral("gone") + LibrarySuffix, source);
        ProcessFile(gone);
        // The table entry survives the deletion, so creation tries the missing file and must fail
        // with ENOENT.
        ASSERT_TRUE(QFile::remove(gone));
        try {
            CreateComObj(CLSID_Calculator);
            ADD_FAILURE() << "no exception for " << source;
        } catch (const EOSError &e) {
            EXPECT_EQ(e.ErrorCode(), uint32_t(ENOENT));
            // The inner text is the system error for ENOENT, followed by the file name.
            EXPECT_EQ(e.Message(),
                      wrapped(QStringLiteral("System Error.  Code: %1.\r\n%2\r\n%3: %2")
                                      .arg(ENOENT)
                                      .arg(SysErrorMessage(ENOENT), gone),
                              gone,
                              CLSID_Calculator));
        }
    }

    // A library that does not load: the loader's reason is in the message.
    const QString broken = CopyServer(QStringLiteral("broken") + LibrarySuffix);
    ProcessFile(broken);
    QFile brokenFile(broken);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 4096 bytes of 'x' overwrite the library after registration, so the file no longer loads.
    brokenFile.write(QByteArray(4096, 'x'));
    brokenFile.close();
    try {
        CreateComObj(CLSID_Calculator);
        ADD_FAILURE() << "no exception";
    } catch (const EOSError &e) {
        // ELIBBAD, together with the loader's "invalid ELF header" reason, which is checked only
        // as a substring.
        EXPECT_EQ(e.ErrorCode(), uint32_t(ELIBBAD));
        EXPECT_TRUE(e.Message().contains(broken + QStringLiteral(": invalid ELF header")))
                << e.what();
    }

    // A library without DllGetClassObject.
    const QString orphan = CopyServer(QStringLiteral("orphan") + LibrarySuffix,
                                      COM_PARTIAL_TYPELIB_ONLY);
    ProcessFile(orphan);
    // Resolving the name needs only the type library; the missing export shows up only at
    // creation.
    EXPECT_EQ(ResolveComObj(QStringLiteral("Partial.Orphan")), CLSID_Orphan);
    try {
        CreateComObj(QStringLiteral("Partial.Orphan"));
        ADD_FAILURE() << "no exception";
    } catch (const EOSError &e) {
        // Only the tail is compared: the library and class lines that the wrapper appends.
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("\r\rБиблиотека: ") + orphan
                                         + QStringLiteral("\rКласс: ")
                                         + GUIDToString(CLSID_Orphan)))
                << e.what();
    }

    // The library does not serve a class its type library declares.
    const QString server = CopyServer(QStringLiteral("server") + LibrarySuffix);
    ProcessFile(server);
    // The type library declares ComExample.Declared, but the library has no factory for it.
    EXPECT_EQ(MessageOf<EOleError>([] { CreateComObj(QStringLiteral("ComExample.Declared")); }),
              wrapped(QStringLiteral("Не найдена подходящая class factory. Возможно, класс "
                                     "неправильно зарегистрирован"),
                      server,
                      CLSID_Declared));

    // Neither in the table nor in the registry.
    const CLSID unknown = MakeGUID("{0D000000-0000-0000-0000-0000000000FF}");
    // An unknown identifier is reported without the library/class wrapper.
    EXPECT_EQ(MessageOf<EOleError>([&] { CreateComObj(unknown); }),
              QStringLiteral("Класс %1 не зарегистрирован.").arg(GUIDToString(unknown)));

    // A file that is not there has no type library.
    try {
        // A path that does not exist gives the same loader error as a file without a type library.
        ProcessFile(FHome.file(QStringLiteral("nothing") + LibrarySuffix));
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError &e) {
        EXPECT_EQ(e.ErrorCode(), TYPE_E_CANTLOADLIBRARY);
        EXPECT_EQ(e.Message(), QStringLiteral("Error loading type library/DLL."));
    }
}

// Currency stores its value scaled by 10000: raw 70000 is 7, and raw 123456 is 12.3456.
TEST(KsComObjCurrencyTest, ConvertsBetweenCurrencyAndWholeNumbers)
{
    struct Row
    {
        const char *name;
        int64_t raw;
        int64_t whole;
    };
    // CurrToInt64 truncates toward zero. 12.3456 becomes 12, -12.3456 becomes -12, and -0.5
    // becomes 0, not -1.
    const Row toInt[] = {
            {"fraction dropped", 123456, 12},
            {"negative half toward zero", -5000, 0},
            {"negative", -123456, -12},
            {"whole", 70000, 7},
    };
    for (const Row &row : toInt)
        EXPECT_EQ(CurrToInt64(Currency::FromRaw(row.raw)), row.whole) << row.name;
    // Int64ToCurr scales back up: 7 becomes raw 70000 and -3 becomes raw -30000.
    EXPECT_EQ(Int64ToCurr(7), Currency::FromRaw(70000));
    EXPECT_EQ(Int64ToCurr(-3), Currency::FromRaw(-30000));
}

} // namespace
