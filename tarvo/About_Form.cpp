/*
 * Builds a fixed-size white about dialog with a painted logo, a column of information labels and a
 * close button. Init fills the labels from the version info, the operating system, the free memory
 * and a request to the application server; LoadAddInfo adds further server versions on request.
 * Each server value goes through ServerValue, which sends a one-element XML request, hands the
 * reply root to a reader and turns any std::exception into "?". AlignLabels lays the labels out on
 * every show from the order in FAligned. The form filters the address label's events so that a
 * left click opens it.
 */
#include "tarvo/About_Form.h"

#include "outside/framework/Tolvex.h"

#include "basalt/utils/NSysUtils.h"
#include "platform/core/Conversions.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSysInfo>
#include <QUrl>

#include <unistd.h>

namespace {

const QString ProductURL = QStringLiteral("https://qor2.example.ru");

// The product's logo, drawn at twice its size and scaled down into the box.
QPixmap Logo()
{
    // Drawn at 380 by 160 so that the scale to 190 by 80 at the end halves both sides exactly and
    // fills the logo label.
    QPixmap pixmap(380, 160);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 380, 160);
    fill.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    fill.setColorAt(1, QColor(0x3a, 0x9a, 0xd9));
    QPainterPath shape;
    // Inset 8 pixels on every side: 8 + 364 + 8 = 380 and 8 + 144 + 8 = 160.
    shape.addRoundedRect(QRectF(8, 8, 364, 144), 28, 28);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 6));
    // Two half-transparent white rings to the right of the title, centred on the vertical middle
    // (80 of 160).
    painter.drawEllipse(QPointF(322, 80), 38, 38);
    painter.drawEllipse(QPointF(322, 80), 18, 18);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(72);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(30, 22, 260, 90),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("QOR2"));
    QFont subtitle(QStringLiteral("Arial"));
    subtitle.setPixelSize(22);
    painter.setFont(subtitle);
    painter.drawText(QRectF(34, 104, 300, 36), Qt::AlignLeft, QStringLiteral("бюджетный клиент"));
    painter.end();
    return pixmap.scaled(190, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Top alignment is added to every label, so the text stays at the top of whatever height
// AlignLabels gives the box.
QLabel *NewLabel(QWidget *AParent, const char *AName, Qt::Alignment AAlignment)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(QString::fromLatin1(AName));
    label->setAlignment(AAlignment | Qt::AlignTop);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget *AParent)
    : TStdCustomForm(AParent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(511, 315);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(12);
    // The labels inherit this font unless they set their own; the name and version fonts start as
    // copies of it.
    setFont(arial);

    // Labels stack from the top and from the bottom; each keeps 20 pixels from the right edge.
    labProductName = NewLabel(this, "labProductName", Qt::AlignHCenter);
    QFont name = arial;
    name.setPixelSize(19);
    name.setBold(true);
    labProductName->setFont(name);
    labProductName->setWordWrap(true);
    labProductName->setText(QStringLiteral("QOR"));
    labProductVersion = NewLabel(this, "labProductVersion", Qt::AlignHCenter);
    QFont version = arial;
    version.setPixelSize(16);
    version.setBold(true);
    labProductVersion->setFont(version);
    // These texts show only until Init replaces them; labAddInfo starts empty and only LoadAddInfo
    // fills it.
    labProductVersion->setText(QStringLiteral("Версия %s"));
    labServerVersion = NewLabel(this, "labServerVersion", Qt::AlignRight);
    labServerVersion->setText(QStringLiteral("Сервер: %s"));
    labAddInfo = NewLabel(this, "labAddInfo", Qt::AlignRight);
    labOSInfo = NewLabel(this, "labOSInfo", Qt::AlignRight);
    labOSInfo->setText(QStringLiteral("Windows 99"));
    labMemAvail = NewLabel(this, "labMemAvail", Qt::AlignRight);
    labMemAvail->setText(QStringLiteral("Доступная память: %s"));
    labCopyright = NewLabel(this, "labCopyright", Qt::AlignRight);
    labCopyright->setText(QStringLiteral("© NVX Soft, 2003–2026"));
    labURL = NewLabel(this, "labURL", Qt::AlignRight);
    QFont link(QStringLiteral("MS Sans Serif"));
    link.setPixelSize(12);
    link.setUnderline(true);
    labURL->setFont(link);
    QPalette blue = labURL->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    labURL->setPalette(blue);
    labURL->setCursor(Qt::PointingHandCursor);
    labURL->setText(ProductURL);
    // Mouse events of the address reach eventFilter of this form before the label sees them.
    labURL->installEventFilter(this);
    // Each label keeps 20 pixels from the right edge. The web address sits 40 pixels above the
    // bottom, clear of the close button, so that the plug-in's two further version lines and the
    // system lines below them never overlap.
    FAligned = {{labProductName, {120, 40, 20, 3}, true},
                {labProductVersion, {3, 10, 20, 3}, true},
                {labServerVersion, {3, 20, 20, 3}, true},
                {labAddInfo, {3, 8, 20, 3}, true},
                {labURL, {3, 3, 20, 40}, false},
                {labCopyright, {3, 3, 20, 4}, false},
                {labMemAvail, {3, 3, 20, 20}, false},
                {labOSInfo, {3, 3, 20, 4}, false}};

    // The logo sits at the top left under the product name, whose left margin is 120. lower() puts
    // it beneath its siblings so the labels paint over it.
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(0, 0, 190, 80);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(Logo());
    imgLogo->lower();

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Placed 8 pixels from the right and bottom edges: x = 511 - 131 - 8 = 372 and y = 315 - 28 -
    // 8 = 279. This is final because setFixedSize came earlier.
    btnClose->setGeometry(width() - 131 - 8, height() - 28 - 8, 131, 28);
    // As the default button, Enter closes the dialog.
    btnClose->setDefault(true);
    btnClose->setAutoDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // The close button is also the cancel button.
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &QWidget::close);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::Init(IClientObject *AObj, const QString &AEditParams)
{
    TStdCustomForm::Init(AObj, AEditParams);
    const TFileVersionInfo info;
    labProductName->setText(info.Values(QStringLiteral("ProductName")));
    labProductVersion->setText(QStringLiteral("Версия %1").arg(info.GetVerStr(true)));
    // Without a product name, the first two parts of the kernel version are used. For example
    // "10.0.19045" gives "Windows 10.0" and then "Windows 10.0 Build 10.0.19045"; missing parts
    // give empty text.
    QString os = QSysInfo::prettyProductName().trimmed();
    if (os.isEmpty()) {
        const QStringList parts = QSysInfo::kernelVersion().split(u'.');
        os = QStringLiteral("Windows %1.%2").arg(parts.value(0), parts.value(1));
    }
    labOSInfo->setText(os + QStringLiteral(" Build ") + QSysInfo::kernelVersion());
    // sysconf gives -1 when it cannot tell, which the guard turns into 0. Multiplying in long long
    // keeps the product from overflowing a 32-bit long. Example: 524288 pages of 4096 bytes /
    // 1048576 = 2048.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const long long mebibytes = pages > 0 && pageSize > 0
                                        ? static_cast<long long>(pages) * pageSize / 1048576
                                        : 0;
    labMemAvail->setText(
            QStringLiteral("Доступная память: %1")
                    .arg(FormatFloat(QStringLiteral("#,##0"), static_cast<double>(mebibytes))
                         + QStringLiteral(" МБ")));
    // Sends <PUBLIC action="get_version_info"/> and joins two reply attributes with a slash, such
    // as "5.2/3.1". A missing one makes ReplyAttr throw, and the whole line becomes "?".
    const QString server
            = ServerValue(QStringLiteral("PUBLIC"),
                          QStringLiteral("get_version_info"),
                          [](const IXMLDOMElement &AReply) {
                              return ReplyAttr(AReply, QStringLiteral("display_version")) + u'/'
                                     + ReplyAttr(AReply, QStringLiteral("kernel_display_version"));
                          });
    labServerVersion->setText(QStringLiteral("Сервер: %1").arg(server));
}

void TAboutForm::LoadAddInfo(int AFlags)
{
    // Only the reports bit is read; without it labAddInfo keeps its text.
    if (AFlags & ADD_INFO_REPORTS)
        labAddInfo->setText(
                QStringLiteral("Отчеты: %1")
                        .arg(ServerValue(QStringLiteral("REP_VERSION"),
                                         QStringLiteral("get"),
                                         [](const IXMLDOMElement &AReply) {
                                             return ReplyAttr(AReply, QStringLiteral("VERSION"));
                                         })));
}

QString TAboutForm::ServerValue(const QString &ARoot,
                                const QString &AAction,
                                const std::function<QString(const IXMLDOMElement &)> &ARead)
{
    // The try covers building the request, the exchange, parsing the reply and the reader, so a
    // failure in any of them gives "?".
    try {
        const IXMLDOMDocument request = IXMLDOMDocument::Create();
        const IXMLDOMElement root = request.createElement(ARoot);
        request.appendChild(root);
        root.setAttribute(QStringLiteral("action"), AAction);
        return ARead(Tolvex::ParseResult(Tolvex::ExecXML(root)).documentElement());
    } catch (const std::exception &) {
        return QStringLiteral("?");
    }
}

QString TAboutForm::ReplyAttr(const IXMLDOMElement &AReply, const QString &AName)
{
    // A missing attribute raises instead of yielding empty text, so the caller shows "?" rather
    // than a blank version.
    if (!AReply.hasAttribute(AName))
        throw Exception(QStringLiteral("В ответе сервера нет атрибута %1").arg(AName));
    return GetAttrValue(AReply, AName);
}

void TAboutForm::AlignLabels()
{
    // top grows downwards and bottom shrinks upwards. Example with height 315: labURL with bottom
    // margin 40 and height 15 goes to y 260, leaving bottom = 257 for labCopyright.
    int top = 0;
    int bottom = height();
    for (const TAligned &aligned : FAligned) {
        const QMargins &m = aligned.Margins;
        // The margins are (left, top, right, bottom); labProductName gets 511 - 120 - 20 = 371
        // pixels.
        const int width = this->width() - m.left() - m.right();
        // Word-wrapped labels such as the product name report the height of all their lines for
        // this width.
        const int height = aligned.Label->hasHeightForWidth() ? aligned.Label->heightForWidth(width)
                                                              : aligned.Label->sizeHint().height();
        if (aligned.Top) {
            aligned.Label->setGeometry(m.left(), top + m.top(), width, height);
            top += m.top() + height + m.bottom();
        } else {
            bottom -= m.bottom() + height;
            aligned.Label->setGeometry(m.left(), bottom, width, height);
            bottom -= m.top();
        }
    }
}

void TAboutForm::showEvent(QShowEvent *AEvent)
{
    // Laid out on each show because Init and LoadAddInfo change the texts and so the heights.
    AlignLabels();
    TStdCustomForm::showEvent(AEvent);
}

bool TAboutForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Only a left-button release on the address is taken and consumed; every other event goes to
    // the base filter.
    if (AWatched == labURL && AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl(labURL->text()));
        return true;
    }
    return TStdCustomForm::eventFilter(AWatched, AEvent);
}
