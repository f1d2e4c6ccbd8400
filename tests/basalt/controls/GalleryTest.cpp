#include "tests/basalt/controls/DialogTestSupport.h"

#include <QImage>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Every page renders off screen into a picture with something on it: many colours, not one
// background. The pictures stay in BASALT_RENDER_DIR (else the temporary folder) to be looked at.
TEST(GalleryTest, EveryPageRendersToAPictureThatIsNotBlank)
{
    const QString gallery = QStringLiteral(BASALT_GALLERY);
    const QStringList pages = QString::fromUtf8(RunTool(gallery, {"--list"}, {}))
                                      .split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(pages.contains("dialogs"));
    EXPECT_TRUE(pages.contains("labels"));
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString png = RenderPath(QStringLiteral("gallery-") + page);
        QFile::remove(png);
        RunTool(gallery, {"--page", page, "--png", png}, {});
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
        EXPECT_GE(image.height(), 150);
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
    }
}

TEST(GalleryTest, AnUnknownPageIsAnError)
{
    QProcess process;
    process.start(QStringLiteral(BASALT_GALLERY), {"--page", "nosuchpage", "--png", "x.png"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("nosuchpage"));
}

} // namespace
