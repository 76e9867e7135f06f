/*
 * Lays out an onboarding page as artwork on top, scrolling content in the middle and an optional
 * action area below, and supplies the widgets that pages are built from. The artwork is the part
 * that gives way: a resize of the page or a layout request from the content leads to fitArtwork,
 * which measures the other parts and lets artworkHeight decide what is left for the picture. The
 * static helpers keep no state; they create styled widgets under the given parent, and
 * fillWithContinue combines them into a whole page.
 */
#include "tessaly/Onboarding/OnboardingStepLayout.h"

#include "tessaly/Onboarding/OnboardingFlow.h"

#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/CallToActionButton.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/LiteralText.h"
#include "tessaly/UIKit/OnboardingActionWidthModifier.h"
#include "tessaly/UIKit/OnboardingGlassCard.h"
#include "tessaly/UIKit/OnboardingIconTile.h"
#include "tessaly/UIKit/OnboardingSlide.h"
#include "tessaly/UIKit/OnboardingTitleModifier.h"
#include "tessaly/UIKit/WrappedLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// Centres `inner` in the full width, at most the column width, with side padding.
QWidget *capped(QWidget *inner, int top, int bottom, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(20, top, 20, bottom);
    inner->setParent(holder);
    inner->setMaximumWidth(OnboardingStepLayout::maximumColumnWidth);
    // With only a vertical alignment, the widget fills its cell up to its maximum width and is
    // centred beyond that. Were the maximum 400 in a holder 500 wide, the padding would leave a
    // cell of 460 and 30 spare on each side.
    row->addWidget(inner, 1, Qt::AlignTop);
    return holder;
}

QLabel *wrapped(const QString &text, QWidget *parent)
{
    return new WrappedLabel(text, parent);
}

} // namespace

// The content is moved into the scroll area and belongs to it from then on. Only the scroll area
// has a stretch factor, so it takes the height that the artwork and the actions leave, and content
// that is still too tall scrolls.
OnboardingStepLayout::OnboardingStepLayout(
    const QString &illustration, QWidget *content, QWidget *actions, bool showsActions, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_actions(actions)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_artwork = new OnboardingSlide(illustration, artworkInset, std::nullopt, {}, true, this);
    m_artwork->setAccessibleName(QString());
    layout->addWidget(m_artwork);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Taking its content, the scroll area measures the wrapped texts at its own width: at the
    // page's width that measure is the one the first paint needs (and is kept), where the
    // default width of a new widget would lay every paragraph out once more, a word a line.
    m_scroll->resize(OnboardingFlow::contentSize.width(), m_scroll->height());
    m_inner = capped(content, 16, 16, m_scroll);
    m_scroll->setWidget(m_inner);
    // Must follow setWidget, which switches background filling on for the widget it takes.
    m_inner->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // Actions that are not to be shown are only hidden: they keep the parent they came with, and
    // no holder is made, so they take no height in fitArtwork.
    if (showsActions && actions) {
        m_actionsHolder = capped(actions, 0, 24, this);
        layout->addWidget(m_actionsHolder);
    } else if (actions) {
        actions->hide();
    }
    // A content that grows (a status line turning into a longer success text) takes room from
    // the artwork again.
    m_inner->installEventFilter(this);
}

// For a page of 700 with actions of 80, a natural height of 280 and a smallest of 120: content of
// 300 leaves 320, so the artwork gets its full 280; content of 400 leaves 220, which is used as it
// is; content of 520 leaves 100, below the smallest, so the result is 0 and the artwork goes away
// instead of shrinking to a strip.
int OnboardingStepLayout::artworkHeight(
    int pageHeight, int contentHeight, int actionsHeight, int natural, int smallest)
{
    const int left = pageHeight - contentHeight - actionsHeight;
    if (left >= natural)
        return natural;
    return left >= smallest ? left : 0;
}

void OnboardingStepLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitArtwork();
}

bool OnboardingStepLayout::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends a LayoutRequest to the holder when something inside it changes its size needs,
    // which no resize of the page would report. The event is only observed and still reaches the
    // holder.
    if (watched == m_inner && event->type() == QEvent::LayoutRequest)
        fitArtwork();
    return QWidget::eventFilter(watched, event);
}

void OnboardingStepLayout::fitArtwork()
{
    // Without a real size there is no width to measure wrapped text at; the first resize brings
    // one.
    if (width() <= 0 || height() <= 0)
        return;
    // What the scroll area asks of its content: the height for the full width, but never less
    // than the content's own minimum (wrapped labels ask for more there).
    const int forWidth = m_inner->hasHeightForWidth() ? m_inner->heightForWidth(width()) : 0;
    const int contentHeight = std::max(forWidth, m_inner->minimumSizeHint().height());
    // isHidden rather than isVisible: while the page itself is not yet shown, the actions are not
    // visible either, but their height must already be counted.
    const int actionsHeight = m_actionsHolder && !m_actionsHolder->isHidden()
        ? (m_actionsHolder->hasHeightForWidth() ? m_actionsHolder->heightForWidth(width())
                                                : m_actionsHolder->sizeHint().height())
        : 0;
    // Rounded up so that a natural height of 210.4 counts as 211 and the picture is not cut by a
    // fraction. It also makes the comparison with the fitted height one of whole numbers.
    const int natural = int(std::ceil(OnboardingSlide::naturalHeight(width(), artworkInset)));
    const int fitted = artworkHeight(height(), contentHeight, actionsHeight, natural, smallestArtwork);
    // At the natural height no cap is set, so the artwork keeps its own size; any smaller result
    // becomes the cap, and 0 hides it as well.
    m_artwork->setHeightCap(fitted == natural ? std::nullopt : std::optional<qreal>(fitted));
    m_artwork->setVisible(fitted > 0);
}

// The owner must not have a layout yet. The top alignment keeps the items together at the upper
// edge, with spare height left below them instead of spread between them.
QVBoxLayout *OnboardingStepLayout::column(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

QLabel *OnboardingStepLayout::title(const QString &text, QWidget *parent)
{
    QLabel *label = wrapped(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    // Scales the label's own font, so a 10 point default gives a 16 point title and a larger user
    // font grows with it.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::Black);
    label->setFont(font);
    label->setAccessibleName(text);
    OnboardingTitleModifier::apply(label);
    return label;
}

QLabel *OnboardingStepLayout::subtitle(const QString &text, QWidget *parent)
{
    QLabel *label = wrapped(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAccessibleName(text);
    return label;
}

QWidget *OnboardingStepLayout::featureCard(
    AppIcon icon, const QString &lead, const QString &body, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new OnboardingIconTile(icon, AppColor::accent(), row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *leadLabel = wrapped(lead, row);
    QFont leadFont = leadLabel->font();
    leadFont.setWeight(QFont::Medium);
    leadLabel->setFont(leadFont);
    QLabel *bodyLabel = wrapped(body, row);
    bodyLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(leadLabel);
    texts->addWidget(bodyLabel);
    layout->addLayout(texts, 1);
    // The row carries both texts, the lead as name and the body as description, so assistive tools
    // can present the card as one item.
    row->setAccessibleName(lead);
    row->setAccessibleDescription(body);
    return new OnboardingGlassCard(row, parent);
}

QPushButton *OnboardingStepLayout::primaryButton(
    const QString &text, const QString &identifier, QWidget *parent)
{
    // The visible label goes through literalLabel, while the accessible name takes the text
    // unchanged.
    QPushButton *button = new CallToActionButton(literalLabel(text), parent);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    CallToAction::primary(*button);
    return button;
}

QPushButton *OnboardingStepLayout::secondaryButton(
    const QString &text, const QString &identifier, QWidget *parent)
{
    QPushButton *button = new CallToActionButton(literalLabel(text), parent);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    CallToAction::secondary(*button);
    return button;
}

QLabel *OnboardingStepLayout::statusLine(const QString &hint, const QString &identifier, QWidget *parent)
{
    QLabel *line = wrapped(hint, parent);
    line->setObjectName(identifier);
    line->setAlignment(Qt::AlignHCenter);
    line->setForegroundRole(QPalette::PlaceholderText);
    return line;
}

void OnboardingStepLayout::showSuccess(QLabel *line, const QString &text)
{
    line->setText(text);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, AppColor::green());
    line->setPalette(palette);
    // A status line starts out drawn in the placeholder colour, so setting the green WindowText
    // colour alone would not show; the role has to change with it.
    line->setForegroundRole(QPalette::WindowText);
    line->setAccessibleName(text);
}

// The page must have no layout of its own, since one is installed here. The returned button is not
// connected to anything; the caller decides what a click does.
QPushButton *OnboardingStepLayout::fillWithContinue(
    QWidget *page, const QString &illustration, QWidget *content, const QString &identifier)
{
    QPushButton *button
        = primaryButton(QCoreApplication::translate("OnboardingStepLayout", "Continue"), identifier, page);
    button->setDefault(true);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingStepLayout(
        illustration, content, OnboardingActionWidthModifier::wrap(button), true, page));
    return button;
}

QWidget *OnboardingStepLayout::buttonRow(const QList<QWidget *> &buttons, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget *button : buttons) {
        // The row takes over each button, so entries must not be null. Equal stretch shares the
        // width: two buttons in a row of 412 get (412 - 12) / 2 = 200 each, if their minimum sizes
        // allow it.
        button->setParent(row);
        layout->addWidget(button, 1);
    }
    return row;
}

} // namespace tessaly
