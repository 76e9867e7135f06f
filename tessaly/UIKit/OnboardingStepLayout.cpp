#include "tessaly/UIKit/OnboardingStepLayout.h"


#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/CallToActionButton.h"
#include "tessaly/UIKit/CentredWidthRow.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"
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

constexpr int sidePadding = 20;
constexpr int contentPadding = 16;
constexpr int actionsBottom = 24;

// A full-width row of the page that centres what it holds, at most the column width, with side
// padding.
QHBoxLayout *cappedRow(int top, int bottom)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(sidePadding, top, sidePadding, bottom);
    row->setSpacing(0);
    return row;
}

void addCapped(QHBoxLayout *row, QWidget *inner)
{
    inner->setMaximumWidth(OnboardingStepLayout::maximumColumnWidth);
    row->addWidget(inner, 1, Qt::AlignTop);
}

// A content column that is not held by a widget of its own: it keeps the column width the held
// content's widget had as its maximum.
class CappedColumn final : public QVBoxLayout {
public:
    QSize maximumSize() const override
    {
        QSize size = QVBoxLayout::maximumSize();
        size.setWidth(std::min(size.width(), OnboardingStepLayout::maximumColumnWidth));
        return size;
    }
};

QLabel *wrapped(const QString &text, QWidget *parent)
{
    return new WrappedLabel(text, parent);
}

} // namespace

OnboardingStepLayout::OnboardingStepLayout(
    const QString &illustration, QWidget *content, QWidget *actions, bool showsActions, QWidget *parent)
    : OnboardingStepLayout(illustration, parent)
{
    place(content, actions, nullptr, showsActions);
}

OnboardingStepLayout::OnboardingStepLayout(const QString &illustration, QWidget *parent)
    : QWidget(parent)
{
    KeptDrawing::markDrawsNothing(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_artwork = new OnboardingSlide(illustration, artworkInset, std::nullopt, {}, true, this);
    m_artwork->setAccessibleName(QString());
    // At the width the onboarding's pages have, rather than a new widget's default: the page's
    // first layout then takes the artwork's height for that width and need not be done again
    // once the artwork has its size.
    m_artwork->resize(pageSize.width(), m_artwork->heightForWidth(pageSize.width()));
    m_layout->addWidget(m_artwork);
}

void OnboardingStepLayout::place(QWidget *content, QWidget *actions, QLayout *actionsRow, bool showsActions)
{
    m_content = content;
    m_contentRow = cappedRow(contentPadding, contentPadding);
    m_layout->addLayout(m_contentRow, 1);
    addCapped(m_contentRow, content);
    placeActions(actions, actionsRow, showsActions);
}

void OnboardingStepLayout::placeActions(QWidget *actions, QLayout *actionsRow, bool showsActions)
{
    m_actions = actions;
    if (showsActions && (actions || actionsRow)) {
        m_actionsRow = cappedRow(0, actionsBottom);
        m_layout->addLayout(m_actionsRow);
        if (actionsRow)
            m_actionsRow->addLayout(actionsRow, 1);
        else
            addCapped(m_actionsRow, actions);
    } else if (actions) {
        actions->hide();
    }
}

QPushButton *OnboardingStepLayout::placeWithContinue(QWidget *content, const QString &identifier)
{
    // The content is this page's child before its Continue, as screen readers and the keyboard
    // meet them.
    content->setParent(this);
    QPushButton *button
        = primaryButton(QCoreApplication::translate("OnboardingStepLayout", "Continue"), identifier, this);
    button->setDefault(true);
    // The button's centring row goes straight into the page's actions row: no widget of its own.
    place(content, button, centredWidthRow(button, OnboardingActionWidthModifier::maximumWidth), true);
    return button;
}

QPushButton *OnboardingStepLayout::placeWithContinue(QVBoxLayout *column, const QString &identifier)
{
    m_column = column;
    m_contentRow = cappedRow(contentPadding, contentPadding);
    m_layout->addLayout(m_contentRow, 1);
    m_contentRow->addLayout(column, 1);
    QPushButton *button
        = primaryButton(QCoreApplication::translate("OnboardingStepLayout", "Continue"), identifier, this);
    button->setDefault(true);
    placeActions(button, centredWidthRow(button, OnboardingActionWidthModifier::maximumWidth), true);
    return button;
}

QVBoxLayout *OnboardingStepLayout::contentColumn(int spacing)
{
    auto *layout = new CappedColumn;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

int OnboardingStepLayout::artworkHeight(
    int pageHeight, int contentHeight, int actionsHeight, int natural, int smallest)
{
    const int left = pageHeight - contentHeight - actionsHeight;
    if (left >= natural)
        return natural;
    return left >= smallest ? left : 0;
}

bool OnboardingStepLayout::event(QEvent *event)
{
    // A content that grows (a status line turning into a longer success text, a larger font)
    // takes room from the artwork again, and moves into a scroll area once it no longer fits.
    // Its row is part of this page's layout, so the content's new size asks this page to lay out
    // again; the row's measures are fresh once that layout has been activated.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && !m_scroll)
        fitArtwork();
    // Polished as it is first shown, the page is already placed at its size, and its layout is
    // activated right after: the artwork fitted now is laid out once, where fitted at the resize
    // that follows it would lay the whole page out again before the first paint.
    // Only the artwork is fitted then: whether the content must scroll is left to the resize, once
    // the page and what it holds are all polished and placed.
    if (event->type() == QEvent::Polish && !m_scroll)
        fitArtwork(false);
    return handled;
}

void OnboardingStepLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitArtwork();
}

bool OnboardingStepLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_inner && event->type() == QEvent::LayoutRequest)
        fitArtwork();
    return QWidget::eventFilter(watched, event);
}

void OnboardingStepLayout::fitArtwork(bool mayScroll)
{
    if (width() <= 0 || height() <= 0)
        return;
    // What the content asks: the height for the full width, but never less than its own minimum
    // (wrapped labels ask for more there).
    int contentHeight = 0;
    if (m_scroll) {
        const int forWidth = m_inner->hasHeightForWidth() ? m_inner->heightForWidth(width()) : 0;
        contentHeight = std::max(forWidth, m_inner->minimumSizeHint().height());
    } else {
        const int forWidth = m_contentRow->hasHeightForWidth() ? m_contentRow->heightForWidth(width()) : 0;
        contentHeight = std::max(forWidth, m_contentRow->minimumSize().height());
    }
    const int actionsHeight = m_actionsRow
        ? (m_actionsRow->hasHeightForWidth() ? m_actionsRow->heightForWidth(width())
                                             : m_actionsRow->sizeHint().height())
        : 0;
    if (!m_scroll && contentHeight + actionsHeight > height()) {
        if (!mayScroll)
            return;
        scrollContent();
    }
    const int natural = int(std::ceil(OnboardingSlide::naturalHeight(width(), artworkInset)));
    const int fitted = artworkHeight(height(), contentHeight, actionsHeight, natural, smallestArtwork);
    m_artwork->setHeightCap(fitted == natural ? std::nullopt : std::optional<qreal>(fitted));
    m_artwork->setVisible(fitted > 0);
}

void OnboardingStepLayout::scrollContent()
{
    const int index = m_layout->indexOf(m_contentRow);
    if (m_column) {
        // The column goes into a widget of its own now, which the scroll area can hold; its
        // widgets move with it, in the same order.
        m_contentRow->removeItem(m_column);
        m_column->setParent(nullptr);
        m_content = new QWidget;
        m_content->setLayout(m_column);
        m_column = nullptr;
    }
    m_contentRow->removeWidget(m_content);
    m_layout->removeItem(m_contentRow);
    delete m_contentRow;
    m_contentRow = nullptr;

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Taking its content, the scroll area measures the wrapped texts at its own width: at the
    // page's width that measure is the one the next paint needs (and is kept), where the default
    // width of a new widget would lay every paragraph out once more, a word a line.
    m_scroll->resize(width() > 0 ? width() : pageSize.width(), m_scroll->height());
    m_inner = new QWidget;
    QHBoxLayout *row = cappedRow(contentPadding, contentPadding);
    m_inner->setLayout(row);
    addCapped(row, m_content);
    m_scroll->setWidget(m_inner);
    m_inner->setAutoFillBackground(false);
    m_layout->insertWidget(index, m_scroll, 1);
    m_inner->installEventFilter(this);
    if (isVisible())
        m_scroll->show();
}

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

QVBoxLayout *OnboardingStepLayout::titleBlock(const QString &titleText, const QString &subtitleText, QWidget *parent)
{
    auto *block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(title(titleText, parent));
    block->addWidget(subtitle(subtitleText, parent));
    return block;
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
    row->setAccessibleName(lead);
    row->setAccessibleDescription(body);
    return new OnboardingGlassCard(row, parent);
}

QPushButton *OnboardingStepLayout::primaryButton(
    const QString &text, const QString &identifier, QWidget *parent)
{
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
    line->setForegroundRole(QPalette::WindowText);
    line->setAccessibleName(text);
}

QWidget *OnboardingStepLayout::buttonRow(const QList<QWidget *> &buttons, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget *button : buttons) {
        button->setParent(row);
        layout->addWidget(button, 1);
    }
    return row;
}

} // namespace tessaly
