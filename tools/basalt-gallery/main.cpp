// The gallery of basalt's controls: one page per family of controls, with sample data, so that a
// person can see and try every control.
//   basalt-gallery                          the window with every page
//   basalt-gallery --list                   the names of the pages, one a line
//   basalt-gallery --page NAME --png FILE   renders one page off screen into a PNG file
#include "basalt/controls/NLib.Vcl.Localize.Ru.h"
#include "platform/gui/Application.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTabWidget>
#include <QTextStream>

#include <memory>

namespace {

int RenderPage(const QString &name, const QString &file)
{
    for (const GalleryPage &page : GalleryPages()) {
        if (page.Name != name)
            continue;
        std::unique_ptr<QWidget> widget(page.Create());
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->adjustSize();
        widget->show();
        QApplication::processEvents();
        if (!widget->grab().save(file, "PNG")) {
            QTextStream(stderr) << "basalt-gallery: cannot write " << file << '\n';
            return 1;
        }
        return 0;
    }
    QTextStream(stderr) << "basalt-gallery: no page named \"" << name << "\" (--list names them)\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LocalizeVclRu();
    Application().SetTitle(QStringLiteral("Галерея элементов basalt"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The controls of basalt with sample data."));
    parser.addHelpOption();
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("Lists the pages."));
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("The page to render."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption png(QStringLiteral("png"),
                                 QStringLiteral("The PNG file to write."),
                                 QStringLiteral("FILE"));
    parser.addOptions({list, page, png});
    parser.process(app);

    if (parser.isSet(list)) {
        QTextStream out(stdout);
        for (const GalleryPage &each : GalleryPages())
            out << each.Name << '\n';
        return 0;
    }
    if (parser.isSet(page) || parser.isSet(png)) {
        if (!parser.isSet(page) || !parser.isSet(png)) {
            QTextStream(stderr) << "basalt-gallery: --page and --png go together\n";
            return 2;
        }
        return RenderPage(parser.value(page), parser.value(png));
    }

    QTabWidget window;
    window.setWindowTitle(Application().Title());
    for (const GalleryPage &each : GalleryPages())
        window.addTab(each.Create(), each.Title);
    window.show();
    return app.exec();
}
