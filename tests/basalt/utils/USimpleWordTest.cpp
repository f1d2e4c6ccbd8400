/*
 * Checks how TFramSimpleWord resolves its library folder and full name. A relative folder goes
 * under the program's folder, with a leading backslash dropped and '/' appended. An absolute Unix
 * folder only gains '/', and a drive path ending in a backslash stays as given. A library name
 * that carries a drive ignores the folder.
 */
#include "basalt/utils/USimpleWord.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

TEST(USimpleWord, LibraryFolderIsAbsoluteOrBesideTheProgram)
{
    const QString programFolder = ExtractFilePath(ExecutablePath());
    const struct
    {
        const char *path;
        QString expected;
    } rows[] = {{"Dot", programFolder + "Dot/"},
                {"\\Dot\\Lib", programFolder + "Dot\\Lib/"},
                {"/opt/qor/dot", "/opt/qor/dot/"},
                {"C:\\Qor\\Dot\\", "C:\\Qor\\Dot\\"}};
    TFramSimpleWord word;
    for (const auto &row : rows) {
        word.SetLibPathName(QString::fromUtf8(row.path));
        EXPECT_EQ(word.LibPathName(), row.expected) << row.path;
    }
    word.SetLibPathName(QStringLiteral("/opt/qor/dot"));
    word.SetLibName(QStringLiteral("Forms.dot"));
    EXPECT_EQ(word.LibFullName(), "/opt/qor/dot/Forms.dot");
    word.SetLibName(QStringLiteral("D:\\Other\\Forms.dot"));
    EXPECT_EQ(word.LibFullName(), "D:\\Other\\Forms.dot");
}
