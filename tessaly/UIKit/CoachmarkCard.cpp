/*
 * Builds and paints the card for one coachmark. The constructor picks one of two layouts by the
 * dismissal kind; each fills m_title, m_message and m_button, which the click connection and
 * refresh() then use without a null check. After that the card is driven from outside: a signal of
 * the settings object leads to refresh(), which asks the content function for new texts, and a
 * click calls the owner's callback. The card doesn't close itself.
 */
#include "tessaly/UIKit/CoachmarkCard.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {
// Makes the label used for titles and messages in both layouts. Plain text format keeps markup
// characters in a text from being read as rich text.
QLabel *wrappingLabel(QWidget *parent, const QFont &font, Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The policy first: word wrap marks it height-for-width, which a later policy would drop,
    // and the card would then lay a wrapped text out at the height of one line.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAlignment(alignment);
    return label;
}

QColor secondaryText()
{
    return AppColor::secondary();
}
} // namespace

CoachmarkCard::CoachmarkCard(
    Coachmark coachmark, AppSettings &settings, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_coachmark(std::move(coachmark))
    , m_settings(&settings)
    , m_onDismiss(std::move(onDismiss))
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_coachmark.dismissal.kind == CoachmarkDismissal::Kind::closeButton)
        buildCompact();
    else
        buildConfirm();
    // Connected only after a build function has set m_button. Closing is left to m_onDismiss; an
    // empty callback makes the click do nothing.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });

    // A text may read any setting: follow every change of the settings while shown.
    const QMetaObject *meta = settings.metaObject();
    const QMetaMethod refreshSlot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    // Starting at methodOffset() skips signals inherited from base classes, such as QObject's
    // destroyed(), and leaves those the settings class declares itself. refresh() takes no
    // arguments, so a signal with any parameter list can be connected to it.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            connect(&settings, method, this, refreshSlot);
    }
    refresh();
}

void CoachmarkCard::buildCompact()
{
    // The fixed width settles where the texts wrap, so only the height varies with the content.
    // With 12 pixel margins, 196 remain for the row and the message.
    setFixedWidth(220);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_title = wrappingLabel(this, AppFont::headline(), Qt::AlignLeft | Qt::AlignTop);
    // Stretch 1 gives the title all the width the close icon leaves, which keeps the icon at the
    // right edge.
    row->addWidget(m_title, 1, Qt::AlignTop);
    auto *close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(
        QIcon(symbolIconPaletteImage(SymbolIcon::closeCircle, AppColor::primary(), 15, devicePixelRatioF())));
    close->setIconSize(QSize(15, 15));
    close->setAccessibleName(tr("Close"));
    close->setToolTip(tr("Close"));
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close, 0, Qt::AlignTop);
    m_button = close;
    column->addLayout(row);
    m_message = wrappingLabel(this, AppFont::caption(), Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = m_message->palette();
    // QLabel draws plain text in the WindowText role, so changing that role alone dims the
    // message.
    palette.setColor(QPalette::WindowText, secondaryText());
    m_message->setPalette(palette);
    column->addWidget(m_message);
}

void CoachmarkCard::buildConfirm()
{
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    m_title = wrappingLabel(this, AppFont::titleBlack(), Qt::AlignCenter);
    column->addWidget(m_title);
    m_message = wrappingLabel(this, AppFont::body(), Qt::AlignCenter);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    m_message->setPalette(palette);
    column->addWidget(m_message);
    auto *confirm = new QPushButton(m_coachmark.dismissal.title, this);
    confirm->setDefault(true);
    confirm->setAutoDefault(true);
    confirm->setAccessibleName(m_coachmark.dismissal.title);
    CallToAction::primary(*confirm);
    column->addWidget(confirm, 0, Qt::AlignHCenter);
    m_button = confirm;
}

void CoachmarkCard::refresh()
{
    // m_settings turns null when the settings object is destroyed; the card then keeps the texts
    // it last showed.
    if (!m_settings || !m_coachmark.content)
        return;
    const CoachmarkContent content = m_coachmark.content(*m_settings);
    m_title->setText(content.title);
    m_title->setAccessibleName(content.title);
    // The label is hidden rather than removed, so a later refresh can bring a message back. While
    // hidden it takes no room in the layout.
    m_message->setVisible(content.message.has_value());
    m_message->setText(content.message.value_or(QString()));
    m_message->setAccessibleName(content.message.value_or(QString()));
    setAccessibleName(content.title);
    adjustSize();
}

void CoachmarkCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The compact card sits on the popover's own fill; both are the app's card colour here.
    const qreal radius = m_coachmark.dismissal.kind == CoachmarkDismissal::Kind::closeButton ? 10 : 16;
    // The half pixel inset keeps a border of up to one pixel inside the widget: on a 220 wide card
    // the path runs from 0.5 to 219.5, and the pen reaches half its width to either side.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    GlassSurface::paint(painter, area, radius, AppColor::card());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    const AppStroke hairline = AppStroke::hairline();
    painter.setPen(QPen(hairline.color, hairline.width));
    painter.drawPath(shape);
}

} // namespace tessaly
