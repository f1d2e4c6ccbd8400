// Trees: a category tree over organisations, their departments (some with sub-departments) and
// their accounts, read lazily from a sample adapter; two tree views with check boxes to drag
// nodes between (left button: move, right button: the drop menu).
#include "basalt/controls/KsCategoryTree.h"
#include "basalt/controls/KsTreeView.h"
#include "platform/gui/ImageList.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include <functional>

namespace {

const char *const Organisations[] = {"ГБУ «Центр учёта»",
                                     "Департамент финансов",
                                     "Казённое учреждение № 4",
                                     "МБОУ «Школа № 12»",
                                     "Поликлиника № 3",
                                     "Управление дорог",
                                     "Фонд развития",
                                     "Центральная библиотека"};
const char *const Departments[] = {"Бухгалтерия",
                                   "Касса",
                                   "Отдел кадров",
                                   "Планово-экономический отдел",
                                   "Склад",
                                   "Хозяйственный отдел"};
const int AccountsPerDepartment = 28;

// The sample organisation, computed from the keys: "O3" is an organisation, "O3.D2" one of its
// departments, "O3.D2.1" a sub-department, "O3.D2.A17" an account. Each node's data is a heap
// copy of its key, released when the tree gives it back.
class SampleAdapter : public TInterfacedObject<ICategoryDataAdapter>
{
public:
    void LoadChildren(TKsCategoryTree *,
                      int CategoryIndex,
                      TKsCategoryNode *Node,
                      TKsNodeChildren &Children) override
    {
        const auto add = [&](const QString &key, const QString &caption, const QString &parent) {
            TKsNodeChild child;
            child.Key = key;
            child.Caption = caption;
            child.ParentKey = parent;
            child.Data = NewData(key);
            Children.push_back(child);
        };
        if (CategoryIndex == 0) {
            int index = 0;
            for (const char *name : Organisations)
                add(QStringLiteral("O%1").arg(++index), QString::fromUtf8(name), {});
        } else if (CategoryIndex == 1) {
            int index = 0;
            for (const char *name : Departments) {
                const QString key = Node->Key() + QStringLiteral(".D%1").arg(++index);
                add(key, QString::fromUtf8(name), {});
                if (index % 3 == 1)
                    for (int sub = 1; sub <= 2; ++sub)
                        add(key + u'.' + QString::number(sub),
                            QStringLiteral("%1, участок %2").arg(QString::fromUtf8(name)).arg(sub),
                            key);
            }
            TKsNodeChild placeholder;
            placeholder.Key = Node->Key() + QStringLiteral(".X");
            placeholder.Caption = QStringLiteral("Нет доступа");
            placeholder.Dummy = true;
            Children.push_back(placeholder);
        } else {
            for (int account = 1; account <= AccountsPerDepartment; ++account)
                add(Node->Key() + QStringLiteral(".A%1").arg(account),
                    QStringLiteral("Лицевой счёт %1-%2")
                            .arg(Node->Key().section(u'.', 1).remove(u'D').remove(u'.'))
                            .arg(account, 3, 10, QLatin1Char('0')),
                    {});
        }
    }

    // A department group and its leaf copy share one pointer, so it comes back twice.
    void FreeNodeData(void *&Data) override
    {
        if (FLive.remove(Data))
            delete static_cast<QString *>(Data);
        Data = nullptr;
    }

private:
    QString *NewData(const QString &key)
    {
        auto *data = new QString(key);
        FLive.insert(data);
        return data;
    }

    QSet<void *> FLive;
};

// Small drawn icons: an organisation, a department (a folder), an account (a sheet), a
// department group (a darker folder). They live as long as the tree that draws them.
TImageList *Icons(QObject *tree)
{
    auto *list = new TImageList(16, 16);
    QObject::connect(tree, &QObject::destroyed, [list] { delete list; });
    TImageList &icons = *list;
    const QColor mask(255, 0, 255);
    const auto draw = [&](const std::function<void(QPainter &)> &paint) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(mask);
        QPainter painter(&image);
        paint(painter);
        painter.end();
        icons.AddMasked(image, mask);
    };
    draw([](QPainter &p) {
        p.fillRect(3, 2, 10, 13, QColor(0x4A, 0x6F, 0xA5));
        for (int y = 4; y < 13; y += 3)
            for (int x = 5; x < 12; x += 3)
                p.fillRect(x, y, 2, 2, QColor(0xE8, 0xF0, 0xFF));
    });
    draw([](QPainter &p) {
        p.fillRect(1, 4, 6, 2, QColor(0xD9, 0xA4, 0x41));
        p.fillRect(1, 5, 14, 9, QColor(0xF2, 0xC1, 0x5C));
        p.setPen(QColor(0xB0, 0x80, 0x30));
        p.drawRect(1, 5, 13, 8);
    });
    draw([](QPainter &p) {
        p.fillRect(3, 1, 10, 14, Qt::white);
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawRect(3, 1, 9, 13);
        for (int y = 4; y < 13; y += 3)
            p.drawLine(5, y, 10, y);
    });
    draw([](QPainter &p) {
        p.fillRect(1, 4, 6, 2, QColor(0x9A, 0x74, 0x2E));
        p.fillRect(1, 5, 14, 9, QColor(0xC8, 0x95, 0x3A));
        p.setPen(QColor(0x80, 0x60, 0x20));
        p.drawRect(1, 5, 13, 8);
    });
    return list;
}

QWidget *CategoryTreeBox()
{
    auto *box = new QGroupBox(QStringLiteral("TKsCategoryTree: организация → отдел → счёт"));
    auto *layout = new QVBoxLayout(box);
    auto *tree = new TKsCategoryTree(box);
    tree->setObjectName(QStringLiteral("ctAccounts"));
    tree->SetImages(Icons(tree));
    const struct
    {
        const char *key;
        const char *caption;
        int image;
        int group;
    } levels[] = {{"ORG", "Организация", 0, 0},
                  {"DEPT", "Отдел", 1, 3},
                  {"ACC", "Лицевой счёт", 2, 2}};
    tree->Categories()->BeginUpdate();
    for (const auto &level : levels) {
        TKsCategory *category = tree->Categories()->Add();
        category->SetKeyName(QString::fromUtf8(level.key));
        category->SetCaption(QString::fromUtf8(level.caption));
        category->SetImageIndex(level.image);
        category->SetGroupImageIndex(level.group);
    }
    tree->Categories()->EndUpdate();
    // Departments with sub-departments appear twice: the group, and its leaf copy that holds
    // the department's own accounts.
    tree->SetAlwaysCreateLeaf(true);
    ComPtr<SampleAdapter> adapter = MakeCom<SampleAdapter>();
    tree->SetDataAdapter(adapter.get());
    // The first organisation open on a department group (a sub-department selected) and on the
    // accounts of its last department; the store marked as being cut.
    tree->OnCustomDrawItem = TKsTreeView::DefaultDrawHighlightSelectedNode;
    tree->Locate(QStringList({"O1", "O1.D1.2"}));
    TKsCategoryNode *organisation = tree->FindNodeByKey(nullptr, 0, true, "O1");
    for (int i = 0; i < organisation->Count(); ++i) {
        TKsCategoryNode *department = organisation->Item(i);
        if ((department->Key() == "O1.D1" && !department->IsCategoryLeaf())
            || department->Key() == "O1.D6")
            department->SetExpanded(true);
        if (department->Key() == "O1.D5")
            department->SetIsCutting(true);
    }
    layout->addWidget(tree);
    auto *note = new QLabel(QStringLiteral("Ветви читаются при первом раскрытии. Серым: «Нет "
                                           "доступа» (заглушка) и вырезанный узел."));
    note->setWordWrap(true);
    layout->addWidget(note);
    return box;
}

TKsTreeView *DragTree(const QString &outline, QWidget *parent)
{
    auto *tree = new TKsTreeView(parent);
    tree->SetCheckBoxes(true);
    tree->SetCanDragDrop(true);
    const QStringList groups = outline.split(u';');
    for (const QString &group : groups) {
        const QStringList names = group.split(u',');
        TTreeNode *node = tree->Items()->AddChild(nullptr, names.first());
        for (int i = 1; i < names.size(); ++i)
            tree->Items()->AddChild(node, names[i]);
    }
    tree->FullExpand();
    return tree;
}

QWidget *DragTreesBox()
{
    auto *box = new QGroupBox(QStringLiteral("TKsTreeView: перетаскивание между деревьями"));
    auto *layout = new QVBoxLayout(box);
    TKsTreeView *source = DragTree(QStringLiteral("Доходы,Налоги,Пошлины,Штрафы;"
                                                  "Расходы,Зарплата,Связь,Аренда"),
                                   box);
    TKsTreeView *target = DragTree(QStringLiteral("Смета на год,Первый квартал;"
                                                  "Резерв"),
                                   box);
    source->SetChecked(source->Items()->Item(1), true, true, clSingle);
    source->SetChecked(source->Items()->Item(4), true, true, clRecurse);
    target->SetDragRightButton(drMenu);
    layout->addWidget(source);
    layout->addWidget(target);
    auto *note = new QLabel(QStringLiteral(
            "Левая кнопка — переместить, правая — меню. Ctrl+щелчок по флажку отмечает ветку."));
    note->setWordWrap(true);
    layout->addWidget(note);
    return box;
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(CategoryTreeBox(), 3);
    layout->addWidget(DragTreesBox(), 2);
    page->setMinimumSize(900, 560);
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("trees"),
                                            QStringLiteral("Деревья"),
                                            Create});

} // namespace
