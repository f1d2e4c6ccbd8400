// The category tree with a large organisation: three levels (organisations, departments,
// accounts) fetched from an adapter as the tree expands. Times a full expansion (every level
// fetched, built, sorted and expanded, rows laid out) and a refresh that reads every expanded part
// again and keeps the expansion, and beside them a plain QTreeWidget filled with the same nodes
// and expanded. Prints seconds, the ratio to the plain tree, and memory.
//
//   bench_category_tree [both|tree|plain] [nodes]     (default: both, about 100,000 nodes)
//
// "tree" and "plain" run one side alone, so that a whole-process timer sees each one's peak
// memory by itself.

#include "basalt/controls/KsCategoryTree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Shape
{
    int Organisations;
    int Departments;
    int Accounts;
};

// About `nodes` nodes in the proportions 1 : 40 : 99.
Shape ShapeFor(int nodes)
{
    const int organisations = std::max(1, int(std::lround(nodes / 4025.0)));
    return {organisations, 40, 99};
}

QString Caption(const char *kind, int index)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(index, 5, 10, QLatin1Char('0'));
}

// Delivers each level in caption order, as a database query with an order would.
class BenchAdapter : public TInterfacedObject<ICategoryDataAdapter>
{
public:
    explicit BenchAdapter(Shape shape)
        : FShape(shape)
    {}

    void LoadChildren(TKsCategoryTree *,
                      int CategoryIndex,
                      TKsCategoryNode *Node,
                      TKsNodeChildren &Children) override
    {
        static const char *const kinds[] = {"Организация", "Отдел", "Счёт"};
        const int count = CategoryIndex == 0   ? FShape.Organisations
                          : CategoryIndex == 1 ? FShape.Departments
                                               : FShape.Accounts;
        const QString prefix = Node ? Node->Key() + u'.' : QString();
        Children.reserve(size_t(count));
        for (int i = 1; i <= count; ++i) {
            TKsNodeChild child;
            child.Key = prefix + QString::number(i);
            child.Caption = Caption(kinds[CategoryIndex], i);
            child.Data = reinterpret_cast<void *>(uintptr_t(++Delivered));
            Children.push_back(std::move(child));
        }
    }

    void FreeNodeData(void *&Data) override
    {
        Data = nullptr;
        ++Released;
    }

    long Delivered = 0;
    long Released = 0;

private:
    Shape FShape;
};

double Seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

long StatusKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Lets the view lay out its rows, as the first paint after the change would.
void LayOut(QTreeWidget &view)
{
    QApplication::processEvents();
    if (QTreeWidgetItem *last = view.topLevelItem(view.topLevelItemCount() - 1))
        view.visualItemRect(last);
}

int CountNodes(QTreeWidget &view)
{
    int count = 0;
    const std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        count += 1;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        walk(view.topLevelItem(i));
    return count;
}

struct TreeFigures
{
    double Expand = 0;
    double Refresh = 0;
    int Nodes = 0;
};

TreeFigures RunCategoryTree(Shape shape)
{
    TreeFigures figures;
    ComPtr<BenchAdapter> adapter = MakeCom<BenchAdapter>(shape);
    {
        TKsCategoryTree tree;
        tree.resize(800, 600);
        tree.show();
        tree.Categories()->BeginUpdate();
        for (const char *name : {"ORG", "DEPT", "ACC"})
            tree.Categories()->Add()->SetKeyName(QString::fromLatin1(name));
        tree.Categories()->EndUpdate();
        tree.SetDataAdapter(adapter.get());
        LayOut(tree);
        figures.Expand = Seconds([&] {
            tree.FullExpand();
            LayOut(tree);
        });
        figures.Nodes = CountNodes(tree);
        // The user looks at an account deep down while the data is read again.
        tree.SetSelected(tree.Items()->Item(figures.Nodes / 2));
        const long delivered = adapter->Delivered;
        figures.Refresh = Seconds([&] {
            tree.Refresh();
            LayOut(tree);
        });
        if (CountNodes(tree) != figures.Nodes || !tree.Selected())
            std::fprintf(stderr, "refresh lost nodes or the selection\n");
        std::printf("refresh read %ld nodes again\n", adapter->Delivered - delivered);
    }
    if (adapter->Released != adapter->Delivered)
        std::fprintf(stderr,
                     "released %ld of %ld data pointers\n",
                     adapter->Released,
                     adapter->Delivered);
    return figures;
}

double RunPlainTree(Shape shape, int &nodes)
{
    QTreeWidget view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.resize(800, 600);
    view.show();
    LayOut(view);
    const double seconds = Seconds([&] {
        QList<QTreeWidgetItem *> organisations;
        for (int o = 1; o <= shape.Organisations; ++o) {
            auto *organisation = new QTreeWidgetItem({Caption("Организация", o)});
            for (int d = 1; d <= shape.Departments; ++d) {
                auto *department = new QTreeWidgetItem(organisation, {Caption("Отдел", d)});
                for (int a = 1; a <= shape.Accounts; ++a)
                    new QTreeWidgetItem(department, {Caption("Счёт", a)});
            }
            organisations.append(organisation);
        }
        view.addTopLevelItems(organisations);
        view.expandAll();
        LayOut(view);
    });
    nodes = CountNodes(view);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("both");
    const Shape shape = ShapeFor(argc > 2 ? std::atoi(argv[2]) : 100000);
    const long baseKiB = StatusKiB("VmRSS:");

    TreeFigures tree;
    if (mode == "both" || mode == "tree") {
        tree = RunCategoryTree(shape);
        std::printf("category tree: %d nodes, full expand %.3f s, refresh %.3f s, peak %ld MiB "
                    "(%ld MiB above start)\n",
                    tree.Nodes,
                    tree.Expand,
                    tree.Refresh,
                    StatusKiB("VmHWM:") / 1024,
                    (StatusKiB("VmHWM:") - baseKiB) / 1024);
    }
    if (mode == "both" || mode == "plain") {
        int nodes = 0;
        const double plain = RunPlainTree(shape, nodes);
        std::printf("plain QTreeWidget: %d nodes, fill and expand %.3f s, peak %ld MiB\n",
                    nodes,
                    plain,
                    StatusKiB("VmHWM:") / 1024);
        if (mode == "both")
            std::printf("ratio to the plain tree: full expand x%.2f, refresh x%.2f\n",
                        tree.Expand / plain,
                        tree.Refresh / plain);
    }
    return 0;
}
