/*
 * Shows each detected item as a chip and turns a click into opening a web link or copying the
 * value. presentation() is the table by kind that the rest reads: the look for refreshChips(),
 * concealment for copy(), the reported type for track(). The constructor builds one ChipButton
 * around one DetailChip per item, and items, buttons and chips share an index from then on.
 * activate() handles clicks and contextMenu() the menu; after a copy by click, CopyFeedback's
 * changed signal runs refreshChips() to put the check mark on and later off.
 */
#include "tessaly/Detail/DetectedDataSection.h"

#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"
#include "VisionTypes/UnicodeText.h"
#include "tessaly/Detail/CopyFeedback.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Detail/DetailClipboard.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace tessaly {

namespace {

using Kind = DetectedDataItem::Kind;

// The characters a URL query may hold unescaped besides letters and digits.
const QByteArray queryAllowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~");

// A chip that is a button: focusable, clicked with the mouse or Space, with a context menu.
class ChipButton : public QAbstractButton {
public:
    // Adding the chip to the layout makes it a child of the button, which then deletes it with
    // itself.
    ChipButton(DetailChip *chip, QWidget *parent)
        : QAbstractButton(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(chip);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
};

} // namespace

// The values fill Presentation by position, so their order has to follow its fields: icon, spoken
// name, monospaced, accent icon, accent text, truncation, concealed copy, telemetry type. A kind
// with std::nullopt at the end, such as password, is not reported by track().
DetectedDataSection::Presentation DetectedDataSection::presentation(Kind kind)
{
    switch (kind) {
    case Kind::code:
        return { QStringLiteral("dialog-password"), tr("verification code"), true, true, false,
            Qt::ElideRight, true, QStringLiteral("code") };
    case Kind::password:
        return { QStringLiteral("object-locked"), tr("password"), true, true, false, Qt::ElideRight, true,
            std::nullopt };
    case Kind::iban:
        return { QStringLiteral("view-bank"), tr("IBAN"), true, true, false, Qt::ElideRight, false,
            QStringLiteral("iban") };
    case Kind::link:
        // A link is cut in the middle, which keeps both its start and its end readable.
        return { QStringLiteral("insert-link"), tr("link"), false, true, true, Qt::ElideMiddle, false,
            QStringLiteral("link") };
    case Kind::email:
        return { QStringLiteral("mail-message"), tr("email address"), false, false, false, Qt::ElideRight,
            false, std::nullopt };
    case Kind::phone:
        return { QStringLiteral("call-start"), tr("phone number"), false, false, false, Qt::ElideRight, false,
            QStringLiteral("phone") };
    case Kind::address:
        break;
    }
    return { QStringLiteral("mark-location"), tr("address"), false, false, false, Qt::ElideRight, false,
        QStringLiteral("address") };
}

std::optional<QUrl> DetectedDataSection::openActionURL(
    const DetectedDataItem &item, const QString &mapsSearchHost)
{
    QString text;
    switch (item.kind) {
    case Kind::email:
        text = QStringLiteral("mailto:") + item.value;
        break;
    case Kind::phone: {
        QString kept;
        // "+1 (23) 45" becomes "+12345": spaces, brackets and dashes are dropped, numerals and
        // plus signs stay in their order. Walking by grapheme cluster keeps a numeral together
        // with any combining marks on it.
        for (const QStringView character : unicode::graphemeClusters(item.value)) {
            if (character == u"+" || unicode::hasNumericType(unicode::firstScalar(character)))
                kept += character;
        }
        // A value without a single numeral or plus sign would give a bare tel: with nothing to
        // dial.
        if (kept.isEmpty())
            return std::nullopt;
        text = QStringLiteral("tel:") + kept;
        break;
    }
    case Kind::address:
        if (mapsSearchHost.isEmpty())
            return std::nullopt;
        // The percent-encoded bytes are plain ASCII, so fromLatin1 loses nothing: é goes in as its
        // UTF-8 bytes and comes out as %C3%A9.
        text = QStringLiteral("https://") + mapsSearchHost + QStringLiteral("/?q=")
            + QString::fromLatin1(item.value.toUtf8().toPercentEncoding(queryAllowed));
        break;
    default:
        return std::nullopt;
    }
    // Strict parsing rejects malformed text instead of repairing it, so a value that does not form
    // a URL loses its open action but can still be copied.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString DetectedDataSection::openActionTitle(Kind kind)
{
    switch (kind) {
    case Kind::email:
        return tr("New Email");
    case Kind::phone:
        return tr("Call");
    case Kind::address:
        return tr("Open in Maps");
    default:
        return {};
    }
}

// The kind alone is not enough: a link with a scheme such as ftp is copied on click and keeps its
// context menu.
bool DetectedDataSection::isLinkRow(const DetectedDataItem &item)
{
    return item.kind == Kind::link && DetailClipboard::opensOnClick(DetailClipboard::parsedURL(item.value));
}

DetectedDataSection::DetectedDataSection(
    std::vector<DetectedDataItem> items, Services services, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.clock && m_services.pasteboard);
    // track() calls this without a check, so it must be set; an absent tracker falls back to the
    // telemetry service.
    if (!m_services.track)
        m_services.track
            = [](const QString &name, const QMap<QString, QString> &p) { TelemetryService::track(name, p); };
    m_copied = new CopyFeedback(*m_services.clock, true, this);
    connect(m_copied, &CopyFeedback::changed, this, &DetectedDataSection::refreshChips);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *header = new QLabel(tr("Detected"), this);
    header->setTextFormat(Qt::PlainText);
    header->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *strip = new QWidget(scroll);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (int i = 0; i < int(m_items.size()); ++i) {
        auto *chip = new DetailChip({}, nullptr);
        auto *button = new ChipButton(chip, strip);
        button->setContextMenuPolicy(
            isLinkRow(m_items[size_t(i)]) ? Qt::NoContextMenu : Qt::CustomContextMenu);
        connect(button, &QAbstractButton::clicked, this, [this, i] { activate(i); });
        connect(button, &QWidget::customContextMenuRequested, this, [this, i, button](const QPoint &at) {
            QMenu *menu = contextMenu(i);
            // popup() returns at once, so the menu has to outlive this call; it deletes itself
            // when closed, and would otherwise stay a child of the section until that goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(button->mapToGlobal(at));
        });
        row->addWidget(button);
        m_buttons.push_back(button);
        m_chips.push_back(chip);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // The area has no scroll bars, so it is made exactly as high as the strip; with chips in it
    // that is at least the 44 set by ChipButton.
    scroll->setFixedHeight(strip->sizeHint().height());
    layout->addWidget(scroll);
    refreshChips();
}

const std::optional<QString> &DetectedDataSection::copiedID() const
{
    return m_copied->current();
}

void DetectedDataSection::refreshChips()
{
    const QColor accent = palette().color(QPalette::Link);
    const QColor primary = palette().color(QPalette::Text);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const DetectedDataItem &item = m_items[i];
        const Presentation look = presentation(item.kind);
        const bool copied = m_copied->isShown(item.id());
        m_chips[i]->setContent(
            { look.icon, item.display, look.monospaced, look.accentIcon ? accent : secondary,
                look.accentText ? accent : primary, copied, look.truncation });
        QString name;
        if (isLinkRow(item))
            name = tr("Open link: ") + item.value;
        else if (copied)
            name = tr("Copied ") + look.spokenName;
        else
            name = tr("Copy ") + look.spokenName + QStringLiteral(": ") + item.value;
        m_buttons[i]->setAccessibleName(name);
        m_buttons[i]->setToolTip(item.display);
    }
}

void DetectedDataSection::activate(int index)
{
    const DetectedDataItem &item = m_items[size_t(index)];
    // Both outcomes are reported, so this comes before the link branch returns.
    track(item);
    if (isLinkRow(item)) {
        const QUrl url = DetailClipboard::parsedURL(item.value);
        if (m_services.openURL)
            m_services.openURL(url);
        Q_EMIT opened(url);
        return;
    }
    copy(item);
    m_copied->mark(item.id());
    Q_EMIT copied(item.id());
}

QMenu *DetectedDataSection::contextMenu(int index)
{
    // The menu's actions run after this function has returned, so they hold their own copy of the
    // item. Copying from the menu calls copy() alone: it sets no check mark, emits no copied() and
    // reports nothing.
    const DetectedDataItem item = m_items[size_t(index)];
    auto *menu = new QMenu(this);
    menu->addAction(
        QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy"), this, [this, item] { copy(item); });
    // openActionURL() yields a URL only for the three kinds that openActionTitle() names; a new
    // kind with an action needs both.
    if (const std::optional<QUrl> url = openActionURL(item, m_services.mapsSearchHost)) {
        menu->addAction(
            QIcon::fromTheme(presentation(item.kind).icon), openActionTitle(item.kind), this, [this, url] {
                if (m_services.openURL)
                    m_services.openURL(*url);
                Q_EMIT opened(*url);
            });
    }
    return menu;
}

void DetectedDataSection::copy(const DetectedDataItem &item)
{
    DetailClipboard::copyText(*m_services.pasteboard, item.value, presentation(item.kind).concealedCopy);
}

void DetectedDataSection::track(const DetectedDataItem &item)
{
    // Only the type's name is sent, not the item's value.
    if (const std::optional<QString> type = presentation(item.kind).telemetryType)
        m_services.track(QString::fromLatin1(AnalyticsEvent::Name::dataDetectorTapped),
            { { QStringLiteral("data_type"), *type } });
}

} // namespace tessaly
