/*
 * Builds a toast from a kind, which supplies the symbol and title, and an optional action, which
 * adds a button. The content is laid out once in the constructor, and paintEvent() draws the dark
 * translucent surface behind it. The card has no timer and doesn't close itself; a click only runs
 * the action's handler.
 */
#include "tessaly/UIKit/CopiedToastCard.h"

#include "tessaly/UIKit/AccessibilityHiding.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"
#include "tessaly/UIKit/LiteralText.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tessaly {

CopiedToastCard::CopiedToastCard(ToastKind kind, std::optional<ToastAction> action, QWidget *parent)
    : QWidget(parent)
    , m_kind(std::move(kind))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_kind.title());
    setAccessibleDescription(tr("Notification"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);

    auto *symbol = new QLabel(this);
    // The symbol grows with the font scale: at 1.25 it is 45 pixels instead of 36.
    const int symbolSize = int(std::round(36 * AppFont::scale()));
    symbol->setPixmap(symbolIconTinted(m_kind.symbol(), AppColor::white(), symbolSize, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    // The title says it all; the symbol is decoration.
    hideFromAccessibility(symbol);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(m_kind.title());
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(AppFont::headline());
    m_title->setAccessibleName(m_kind.title());
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, AppColor::white());
    // The label doesn't need this role; it is set because the same palette goes to the button
    // below, whose text uses ButtonText.
    palette.setColor(QPalette::ButtonText, AppColor::white());
    m_title->setPalette(palette);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);

    if (action) {
        m_button = new QPushButton(literalLabel(action->title), this);
        m_button->setFlat(true);
        m_button->setFont(AppFont::captionMedium());
        m_button->setPalette(palette);
        m_button->setCursor(Qt::PointingHandCursor);
        m_button->setAccessibleName(action->title);
        // Clicking a toast never takes focus from the window the user works in.
        m_button->setFocusPolicy(Qt::NoFocus);
        // Copied out because `action` is a constructor parameter and is gone by the time of a
        // click.
        auto handler = action->handler;
        connect(m_button, &QPushButton::clicked, this, [handler] {
            if (handler)
                handler();
        });
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }

    setMinimumSize(minimumCardSize());
}

QSize CopiedToastCard::minimumCardSize() const
{
    // A font scale below 1 doesn't shrink the minimum: at 0.8 it stays 110 by 90, while 1.25 gives
    // 138 by 113 after rounding up.
    const qreal scale = std::max<qreal>(1, AppFont::scale());
    return QSize(int(std::ceil(110 * scale)), int(std::ceil(90 * scale)));
}

void CopiedToastCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The fill is mostly opaque black, which the white symbol and texts need to stay readable over
    // a bright background.
    GlassSurface::paint(painter, QRectF(rect()), 18, withOpacity(Qt::black, 0.72));
}

} // namespace tessaly
