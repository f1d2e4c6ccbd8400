// Embedded controls: the sample gauge of gauge.ocx hosted by a container class with events and by
// the generic container, registered from its library file alone.
#include "basalt/com/KsComObj.h"
#include "basalt/com/KsOleCtrls.h"
#include "outside/gauge/GaugeIntf.h"
#include "platform/text/StringList.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The gauge's container class, with its Change event as a component event.
class TGalleryGauge : public TOleControl
{
public:
    explicit TGalleryGauge(QWidget *AOwner)
        : TOleControl(AOwner)
    {
        CreateContainer();
    }
    ~TGalleryGauge() override { DestroyContainer(); }

    std::function<void(double Value)> OnChange;

protected:
    void InitControlData() override
    {
        static const DISPID events[] = {DISPID_GAUGE_CHANGE};
        static const DISPID pictures[] = {DISPID_GAUGE_PICTURE};
        static TControlData2 data = [] {
            TControlData2 d{};
            d.ClassID = CLSID_Gauge;
            d.EventIID = DIID_IGaugeEvents;
            d.EventCount = 1;
            d.EventDispIDs = events;
            d.Version = 401;
            d.PictureCount = 1;
            d.PictureIDs = pictures;
            return d;
        }();
        FControlData = &data;
    }
    bool DoEvent(int Index, const TOleEventArgs &Args) override
    {
        if (Index != 0 || !OnChange)
            return false;
        OnChange(Args.at(0).AsDouble());
        return true;
    }
};

// A background for the gauge's face: a pale sky with a horizon.
QPixmap SkyPicture()
{
    QPixmap picture(320, 40);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 40);
    sky.setColorAt(0, QColor(0xCF, 0xE8, 0xFF));
    sky.setColorAt(1, QColor(0xFF, 0xF4, 0xD6));
    painter.fillRect(picture.rect(), sky);
    painter.setPen(QColor(0x9C, 0xB8, 0x8A));
    painter.drawLine(0, 30, 320, 30);
    return picture;
}

// gauge.ocx beside the gallery (an installation), else where the build put it.
QString GaugeLibrary()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QStringLiteral("gauge.ocx"));
    return QFileInfo::exists(beside) ? beside : QStringLiteral(GAUGE_OCX_FILE);
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    try {
        ProcessFile(GaugeLibrary());

        auto *typedBox = new QGroupBox(QStringLiteral("TOleControl: класс контейнера с событиями"));
        auto *typedLayout = new QVBoxLayout(typedBox);
        auto *typed = new TGalleryGauge(typedBox);
        typed->SetWideStringProp(DISPID_GAUGE_CAPTION, QStringLiteral("Исполнение"));
        typed->SetDoubleProp(DISPID_GAUGE_VALUE, 62);
        typed->setMinimumSize(320, 40);
        typed->SetTPictureProp(DISPID_GAUGE_PICTURE, SkyPicture());
        auto *events = new QLabel(QStringLiteral("Щёлкните по шкале: событие Change"));
        typed->OnChange = [events](double value) {
            events->setText(QStringLiteral("Change: %1").arg(value));
        };
        auto *step = new QPushButton(QStringLiteral("StepBy(10)"));
        QObject::connect(step, &QPushButton::clicked, typed, [typed] {
            typed->InvokeMethod(DISPID_GAUGE_STEPBY, {Variant(10)});
        });
        typedLayout->addWidget(typed);
        typedLayout->addWidget(events);
        typedLayout->addWidget(step, 0, Qt::AlignLeft);
        layout->addWidget(typedBox);

        auto *genericBox = new QGroupBox(QStringLiteral("TMOleControl: любой класс по CLSID"));
        auto *genericLayout = new QVBoxLayout(genericBox);
        auto *generic = new TMOleControl(genericBox, CLSID_Gauge);
        generic->SetWideStringProp(DISPID_GAUGE_CAPTION, QStringLiteral("Резерв"));
        generic->SetDoubleProp(DISPID_GAUGE_VALUE, 30);
        generic->SetColorProp(DISPID_GAUGE_BARCOLOR, 0x003CA03C);
        generic->setMinimumSize(320, 40);
        genericLayout->addWidget(generic);
        genericLayout->addWidget(new QLabel(QStringLiteral("Без событий: EventIID пуст")));
        // Style as the control names its values.
        auto *styleRow = new QHBoxLayout;
        auto *style = new QComboBox;
        TStringList styles;
        generic->GetPropDisplayStrings(DISPID_GAUGE_STYLE, styles);
        for (int i = 0; i < styles.Count(); ++i)
            style->addItem(styles.Strings(i));
        style->setCurrentText(generic->GetPropDisplayString(DISPID_GAUGE_STYLE));
        QObject::connect(style,
                         &QComboBox::currentTextChanged,
                         generic,
                         [generic](const QString &text) {
                             generic->SetPropDisplayString(DISPID_GAUGE_STYLE, text);
                         });
        styleRow->addWidget(new QLabel(QStringLiteral("Style:")));
        styleRow->addWidget(style);
        styleRow->addStretch();
        genericLayout->addLayout(styleRow);
        layout->addWidget(genericBox);
    } catch (const Exception &e) {
        layout->addWidget(new QLabel(e.Message()));
    }
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("olecontrols"),
                                            QStringLiteral("Элементы ActiveX"),
                                            Create});

} // namespace
