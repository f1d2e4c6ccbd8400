/*
 * Tests of helper routines for forms and controls, each built on real Qt widgets or images and
 * checked by the effects left on them. The helpers enable or disable a subtree with editors turned
 * read-only and walk an object tree with a type filter and early stops. Others set up splitters
 * with proportional resizing, move forms onto the desktop and flush a focused editor. The last two
 * measure text and cut image strips into image lists.
 */
#include "basalt/controls/KsVclUtils.h"
#include "basalt/controls/NLib.Graphics.h"
#include "basalt/controls/NLib.Vcl.Helpers.h"
#include "platform/gui/ImageList.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(KsEnableControlTest, EditorsTurnReadOnlyOtherControlsDisabledContainersStay)
{
    QWidget panel;
    auto *edit = new QLineEdit(&panel);
    auto *button = new QPushButton(QStringLiteral("Подписать"), &panel);
    const QPalette standard = panel.style()->standardPalette();

    // Disabling leaves containers enabled. With ChangeColor true, the line edit becomes read-only,
    // drops Tab focus, and takes the standard Button colour as its base and the disabled text
    // colour. The button is disabled outright.
    KsEnableControl(&panel, false, true);
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(edit->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(edit->palette().color(QPalette::Base), standard.color(QPalette::Button));
    EXPECT_EQ(edit->palette().color(QPalette::Text),
              standard.color(QPalette::Disabled, QPalette::Text));
    EXPECT_FALSE(button->isEnabled());

    // Enabling again undoes each change, including the standard base colour.
    KsEnableControl(&panel, true, true);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_TRUE(edit->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(edit->palette().color(QPalette::Base), standard.color(QPalette::Base));
    EXPECT_TRUE(button->isEnabled());

    // Without ChangeColor the colours stay as they are.
    KsEnableControls({nullptr, edit}, false, false);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->palette().color(QPalette::Base), standard.color(QPalette::Base));
}

TEST(KsIterateComponentsTest, CountsEveryComponentCallsOnlyForTheFilterAndStopsOnBreak)
{
    QWidget form;
    form.setObjectName("form");
    auto *panel = new QWidget(&form);
    panel->setObjectName("panel");
    auto *first = new QLineEdit(panel);
    first->setObjectName("first");
    auto *button = new QPushButton(panel);
    button->setObjectName("button");
    auto *second = new QLineEdit(&form);
    second->setObjectName("second");
    // A line edit owns a few helper objects of its own; count them as the iteration sees them.
    const int all = 1 + int(form.findChildren<QObject *>().size());

    QStringList called;
    const auto record = [&](QObject *component, TKsIterateComponentResult &) {
        called.append(component->objectName());
    };
    // The filter limits the callback to line edits, but the count still covers every component
    // visited. The call order shows the panel's children come before the form's later child.
    EXPECT_EQ(KsIterateComponents(&form, record, {&QLineEdit::staticMetaObject}), all);
    EXPECT_EQ(called, QStringList({"first", "second"}));

    called.clear();
    const int visited = KsIterateComponents(&form,
                                            [&](QObject *component,
                                                TKsIterateComponentResult &result) {
                                                called.append(component->objectName());
                                                // Setting icrBreak stops the walk at once.
                                                result = icrBreak;
                                            },
                                            {&QLineEdit::staticMetaObject});
    EXPECT_EQ(called, QStringList({"first"}));
    EXPECT_EQ(visited, 2); // the form and the panel; the edit that broke off is not counted

    called.clear();
    KsIterateComponents(&form, [&](QObject *component, TKsIterateComponentResult &result) {
        called.append(component->objectName());
        if (component == panel)
            result = icrSkipChildren;
    });
    EXPECT_TRUE(called.contains("second"));
    EXPECT_FALSE(called.contains("first"));
    // A null root or a null callback visits nothing and returns 0.
    EXPECT_EQ(KsIterateComponents(nullptr, record), 0);
    EXPECT_EQ(KsIterateComponents(&form, nullptr), 0);
}

TEST(TSplitterHelperTest, SetsUpEverySplitterTheFormOwns)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *outer = new QSplitter(Qt::Horizontal);
    outer->addWidget(new QWidget);
    outer->addWidget(new QWidget);
    layout->addWidget(outer);
    auto *frame = new QWidget;
    auto *inner = new QSplitter(Qt::Vertical, frame);
    inner->addWidget(new QWidget);
    inner->addWidget(new QWidget);
    layout->addWidget(frame);
    // The call returns 2, one per splitter, including the one nested in a frame, and both get
    // handle width 7.
    EXPECT_EQ(TSplitterHelper::InitHelperForComponents(&form, 7), 2);
    EXPECT_EQ(outer->handleWidth(), 7);
    EXPECT_EQ(inner->handleWidth(), 7);
    // IsVertical is true for the Qt::Horizontal splitter and false for the Qt::Vertical one, and
    // only the former gets the proportional resize helper.
    EXPECT_TRUE(TSplitterHelper::IsVertical(outer));
    EXPECT_FALSE(TSplitterHelper::IsVertical(inner));
    EXPECT_NE(outer->findChild<TComponentProportionalResizeHelper *>(), nullptr);
    EXPECT_EQ(inner->findChild<TComponentProportionalResizeHelper *>(), nullptr);
    EXPECT_EQ(TSplitterHelper::InitHelperForComponents(nullptr, 7), 0);
}

TEST(TSplitterHelperTest, KeepsTheLeftPaneProportionalAndTakesTheUsersDrag)
{
    QSplitter splitter(Qt::Horizontal);
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    splitter.resize(400, 100);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    // At 400 pixels the left pane takes half. Widening to 800 keeps 50%, so the pane becomes 400.
    TSplitterHelper::InitHelper(&splitter, 6);
    auto *helper = splitter.findChild<TComponentProportionalResizeHelper *>();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(splitter.widget(0)->width(), 200);

    splitter.resize(800, 100);
    QApplication::processEvents();
    EXPECT_EQ(splitter.widget(0)->width(), 400);

    // The user drags the handle until the left pane is 200 pixels wide.
    QSplitterHandle *handle = splitter.handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // The target lies 200 - 400 = -200 pixels from the grip. That leaves the left pane 200 of 800
    // pixels, which the helper reports as a SizedProp of 25.
    const QPoint target = grip + QPoint(200 - splitter.widget(0)->width(), 0);
    // Mouse events are sent directly to the handle, as press, move and release, the way a drag
    // delivers them.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type,
                          at,
                          handle->mapToGlobal(at),
                          Qt::LeftButton,
                          buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    send(QEvent::MouseMove, target, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, target, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(splitter.widget(0)->width(), 200);
    EXPECT_EQ(helper->SizedProp(), 25);

    splitter.resize(400, 100);
    QApplication::processEvents();
    // Shrinking to 400 keeps the dragged 25%, which is 100 pixels.
    EXPECT_EQ(splitter.widget(0)->width(), 100);
}

TEST(TFormPrTest, MakeVisibleByDeskTop)
{
    const QRect desktop = QApplication::primaryScreen()->geometry();
    struct Case
    {
        const char *name;
        QRect bounds;
        bool partial;
        QPoint expected;
    };
    // right is one past the desktop's last column, so a 200-wide form at right - 200 ends exactly
    // at the edge.
    const int right = desktop.right() + 1;
    // With partial set, a form half inside stays put, but one wholly outside is moved in. Without
    // partial, any part outside is moved in, up to the edge it crossed. The size never changes.
    const Case cases[] = {
            {"half outside on the right, partial: stays",
             QRect(right - 100, 50, 200, 100),
             true,
             QPoint(right - 100, 50)},
            {"half outside on the right: moves in",
             QRect(right - 100, 50, 200, 100),
             false,
             QPoint(right - 200, 50)},
            {"wholly right of the desktop, partial: moves in",
             QRect(right + 10, 50, 200, 100),
             true,
             QPoint(right - 200, 50)},
            {"wholly above, partial: to the top",
             QRect(30, desktop.top() - 150, 200, 100),
             true,
             QPoint(30, desktop.top())},
            {"partly left: to the left edge",
             QRect(desktop.left() - 20, 40, 200, 100),
             false,
             QPoint(desktop.left(), 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        form.setGeometry(c.bounds);
        TFormPr::MakeVisibleByDeskTop(&form, c.partial, false);
        EXPECT_EQ(form.geometry().topLeft(), c.expected);
        EXPECT_EQ(form.size(), c.bounds.size());
    }
    // A form wider than the desktop is narrowed to the desktop's width.
    QWidget huge;
    huge.setGeometry(0, 0, desktop.width() + 300, 100);
    TFormPr::MakeVisibleByDeskTop(&huge, false);
    EXPECT_EQ(huge.width(), desktop.width());
}

TEST(TFormPrTest, PostEditFlushesTheFocusedEditorInsideTheControlOnly)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *part = new QWidget;
    auto *partLayout = new QVBoxLayout(part);
    auto *edit = new QLineEdit;
    partLayout->addWidget(edit);
    auto *other = new QWidget;
    layout->addWidget(part);
    layout->addWidget(other);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("125,40"));
    QSignalSpy finished(edit, &QLineEdit::editingFinished);

    // PostEdit on a control that does not contain the focused edit emits nothing. On the edit's
    // container it emits editingFinished once and leaves the focus in the edit.
    TFormPr::PostEdit(other);
    EXPECT_EQ(finished.count(), 0);
    TFormPr::PostEdit(part);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(edit->hasFocus());
}

TEST(CalcTextRectTest, SingleLineWrappedAndEmpty)
{
    QWidget control;
    const QString text = QStringLiteral("Сумма к перечислению по документу");
    // A width of 0 measures one line at the origin, as wide as the text's advance.
    const QRect line = CalcTextRect(&control, text, 0);
    EXPECT_EQ(line.topLeft(), QPoint(0, 0));
    EXPECT_EQ(line.width(), control.fontMetrics().horizontalAdvance(text));
    // Half that width forces wrapping: the result is no wider than the limit and taller than one
    // line.
    const QRect wrapped = CalcTextRect(&control, text, line.width() / 2);
    EXPECT_LE(wrapped.width(), line.width() / 2);
    EXPECT_GT(wrapped.height(), line.height());
    EXPECT_TRUE(CalcTextRect(&control, QString(), 100).isEmpty());
}

TEST(TfxImageListPrTest, LoadGraphicCutsWholeCellsMaskedByBlack)
{
    // Two whole 16 x 16 cells and a partial one on the right, over two rows (the second partial).
    QImage strip(40, 20, QImage::Format_RGB32);
    strip.fill(Qt::black);
    strip.setPixel(3, 3, qRgb(255, 0, 0));
    strip.setPixel(20, 5, qRgb(0, 255, 0));
    TImageList images(16, 16);
    // A 40 x 20 strip with 16 x 16 cells holds 2 whole cells across and 1 row, so the partial
    // right column and partial second row are dropped. Black becomes transparent.
    TfxImageListPr::LoadGraphic(images, strip);
    ASSERT_EQ(images.Count(), 2);
    const QImage first = images.Pixmap(0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(first.pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    const QImage second = images.Pixmap(1).toImage().convertToFormat(QImage::Format_ARGB32);
    // The green pixel at x 20 of the strip lands at x 4 of the second cell.
    EXPECT_EQ(second.pixel(4, 5), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);
}

TEST(TfxImageListPrTest, LoadResBitmapMasksTheBottomLeftColour)
{
    QTemporaryDir dir;
    QImage bitmap(32, 16, QImage::Format_RGB32);
    bitmap.fill(qRgb(255, 0, 255));
    bitmap.setPixel(20, 4, qRgb(0, 0, 255));
    ASSERT_TRUE(bitmap.save(dir.filePath("buttons.bmp")));
    TImageList images;
    // A file that does not exist makes the load return false.
    EXPECT_FALSE(TfxImageListPr::LoadResBitmap(images, dir.path(), 16, "missing.bmp"));
    // The 32 x 16 bitmap cut at 16 gives two 16 x 16 images. The fill colour found at the
    // bottom-left is masked, and the blue pixel at (20, 4) ends up at (4, 4) in the second image.
    ASSERT_TRUE(TfxImageListPr::LoadResBitmap(images, dir.path(), 16, "buttons.bmp"));
    EXPECT_EQ(images.Width(), 16);
    EXPECT_EQ(images.Height(), 16);
    ASSERT_EQ(images.Count(), 2);
    const QImage second = images.Pixmap(1).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(second.pixel(4, 4), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);
}

} // namespace
