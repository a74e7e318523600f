/*
 * Builds a fixed-size About dialog with the program's name, an image strip and the version. When
 * the given web address is a real one, the dialog also shows clickable rows for it. isRealAddress
 * makes that call: an invalid URL, one without a host, or a host under the names reserved for
 * examples and tests hides every address row. The address labels use ClickLabel, which runs a
 * callback on a left click released inside it. showEvent centres the dialog on its screen each
 * time it is shown.
 */
#include "app/TForm_About.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A label that acts on a left click, as the address labels do.
class ClickLabel : public QLabel {
public:
    ClickLabel(const QString& text, std::function<void()> onClick)
        : QLabel(text)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click counts only if the left button is released over the label, so a press dragged
        // off it does nothing; the base handler runs either way.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// Sets the object name and style sheet and hands back the same label, so a new label can be
// wrapped in place.
QLabel* styled(QLabel* label, const char* name, const char* style)
{
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QLatin1String(style));
    return label;
}

} // namespace

QUrl TForm_About::webAddress() { return QUrl(QStringLiteral(KELVANE_HOMEPAGE)); }

bool TForm_About::isRealAddress(const QUrl& address)
{
    // The host is lower-cased so that the reserved-name checks ignore case.
    const QString host = address.host().toLower();
    if (!address.isValid() || host.isEmpty())
        return false;
    // Names set aside for examples and tests (RFC 2606, RFC 6761).
    for (const char* reserved : {"example.com", "example.net", "example.org", "example"})
        if (host == QLatin1String(reserved) || host.endsWith(QLatin1Char('.') + QLatin1String(reserved)))
            return false;
    // For these suffixes, reserved + 1 skips the leading dot, so the bare name matches as well:
    // both "test" and "lab.test" are turned away.
    for (const char* reserved : {".test", ".invalid", ".localhost", ".example"})
        if (host.endsWith(QLatin1String(reserved)) || host == QLatin1String(reserved + 1))
            return false;
    return true;
}

TForm_About::TForm_About(QWidget* parent, const QUrl& address)
    : QDialog(parent)
    , m_address(address)
{
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(317, 233);

    // Checked once here; shown stays empty for an address that is not real, so the hidden labels
    // carry no text either.
    const bool real = isRealAddress(m_address);
    const QString shown = real ? m_address.host() : QString();
    const char* link = "color: blue;";
    const char* heading = "color: navy; font-weight: bold;";

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 301, 182);

    ProductName = styled(new QLabel(QStringLiteral("Kelvane")), "ProductName",
        "font-size: 24px; font-weight: bold; font-style: italic; color: teal;");
    Image1 = styled(new QLabel, "Image1", "");
    Image1->setFixedSize(169, 33);
    Image1->setScaledContents(true);
    // The SVG is rendered at twice the label's size and scaled down, so it stays sharp on
    // high-density screens.
    Image1->setPixmap(QIcon(QStringLiteral(":/about/about-strip.svg")).pixmap(QSize(169, 33) * 2));
    Label6 = styled(new QLabel(QStringLiteral("Version " KELVANE_VERSION)), "Label6", "");
    // For example, an https address gives the heading "HTTPS:".
    Label2 = styled(new QLabel(real ? m_address.scheme().toUpper() + QLatin1Char(':') : QString()), "Label2", heading);
    Label3 = styled(new ClickLabel(shown, [this] { Label3Click(); }), "Label3", link);
    Label1 = styled(new QLabel(QStringLiteral("Support:")), "Label1", heading);
    Label4 = styled(new ClickLabel(shown, [this] { Label4Click(); }), "Label4", link);
    // This label also opens the address, through Label4Click.
    Label5 = styled(new ClickLabel(QStringLiteral(",\"Contact Us\""), [this] { Label4Click(); }), "Label5", link);
    for (QLabel* label : {Label3, Label4, Label5}) {
        label->setToolTip(real ? m_address.toString() : QString());
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // never cut short
    }
    // Without an address of its own the window offers none.
    for (QLabel* label : {Label2, Label3, Label1, Label4, Label5})
        label->setVisible(real);

    auto* column = new QVBoxLayout(Bevel1);
    column->setContentsMargins(8, 8, 8, 10);
    column->setSpacing(6);
    column->addWidget(ProductName, 0, Qt::AlignHCenter);
    column->addWidget(Image1, 0, Qt::AlignHCenter);
    column->addWidget(Label6, 0, Qt::AlignHCenter);
    column->addStretch();
    auto* web = new QHBoxLayout;
    web->addWidget(Label2);
    web->addWidget(Label3);
    web->addStretch();
    column->addLayout(web);
    auto* support = new QHBoxLayout;
    support->setSpacing(0);
    support->addWidget(Label1);
    support->addSpacing(4);
    support->addWidget(Label4);
    support->addWidget(Label5);
    support->addStretch();
    column->addLayout(support);
    // Makes the web heading at least as wide as the support heading plus its 4-pixel gap, so both
    // address labels start at the same x.
    Label2->setMinimumWidth(Label1->sizeHint().width() + 4);

    TeThemeButton1 = new QPushButton(QStringLiteral("Close"), this);
    TeThemeButton1->setObjectName(QStringLiteral("TeThemeButton1"));
    TeThemeButton1->setGeometry(121, 199, 75, 25);
    TeThemeButton1->setDefault(true);
    // Close rejects the dialog; the window has no other result.
    connect(TeThemeButton1, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_About::Label3Click()
{
    if (isRealAddress(m_address))
        QDesktopServices::openUrl(m_address);
}

void TForm_About::Label4Click() { Label3Click(); }

void TForm_About::showEvent(QShowEvent* event)
{
    // Centred on the screen, not on the main window.
    if (const QScreen* where = screen()) {
        // frameGeometry includes the window frame, so the whole window is centred on the available
        // area, which leaves out task bars.
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
