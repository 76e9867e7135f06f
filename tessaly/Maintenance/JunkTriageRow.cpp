/*
 * Lays out one proposal as a widget with a check mark, a thumbnail and three texts, and turns
 * clicks and keys into calls of the toggle callback. Input does not change the shown state by
 * itself: after construction, m_selected and the check mark change in setSelected, so a toggle
 * becomes visible only when that is called. The two helper widgets paint themselves, the check
 * mark from a flag the row sets and the thumbnail from what the loader has at that moment.
 */
#include "tessaly/Maintenance/JunkTriageRow.h"

#include "Core/Clock.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QString selectionText(bool selected)
{
    return selected ? JunkTriageRow::tr("Selected") : JunkTriageRow::tr("Not selected");
}

// The check mark: a filled accent disc with a tick when selected, a secondary ring when not.
class JunkCheckMark : public QAbstractButton {
public:
    explicit JunkCheckMark(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus); // the row takes the focus and answers Space
    }
    // The button is not checkable, so a click leaves this alone; whoever sets it must also call
    // update() to have it repainted.
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (!selected) {
            painter.setPen(QPen(AppColor::secondary(), 1.5));
            painter.drawEllipse(disc);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColor::accent());
        painter.drawEllipse(disc);
        QPainterPath tick;
        // The tick scales with the disc: for the 20-wide disc at (2, 2) it runs from (7.6, 12)
        // down to (10.8, 15.2) and up to (16.4, 8.8).
        tick.moveTo(disc.left() + disc.width() * 0.28, disc.center().y());
        tick.lineTo(disc.left() + disc.width() * 0.44, disc.top() + disc.height() * 0.66);
        tick.lineTo(disc.left() + disc.width() * 0.72, disc.top() + disc.height() * 0.34);
        painter.setPen(QPen(AppColor::white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
};

// The cropped thumbnail with the annotations flattened onto it (the loader draws them), or the
// "Preview unavailable" cover when they cannot be drawn safely.
class JunkThumbnail : public QWidget {
public:
    JunkThumbnail(const Screenshot &shot, FeedThumbnailLoader &loader, QWidget *parent)
        : QWidget(parent)
        , m_shot(shot)
        , m_loader(&loader)
        , m_blocked(FeedCellImageSource::forScreenshot(shot).blocked)
    {
        setFixedSize(JunkTriageRow::thumbnailSize);
        connect(&loader, &FeedThumbnailLoader::imageReady, this, [this](const QUuid &id) {
            if (id == m_shot.id())
                update();
        });
    }
    bool unavailable() const
    {
        return m_blocked
            || (m_loader
                && m_loader->lookup(m_shot, JunkTriageRow::thumbnailPointSize).state
                    == FeedThumbnailLoader::State::unavailable);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
        painter.fillRect(rect(), AppColor::thumbnailWell());
        // A blocked screenshot gets the cover before the loader is asked, so no picture of it is
        // painted here.
        if (m_blocked || !m_loader) {
            drawUnavailable(painter);
            return;
        }
        const FeedThumbnailLoader::Lookup image = m_loader->lookup(m_shot, JunkTriageRow::thumbnailPointSize);
        // Only a ready, non-null image is drawn. While the loader reports neither an image nor a
        // refusal the empty well shows, and imageReady for this id brings the next paint.
        if (image.state == FeedThumbnailLoader::State::ready && !image.image.isNull()) {
            const auto alignment = FeedCellGeometry::cropAlignment(m_shot);
            painter.drawImage(QRectF(rect()), image.image,
                FeedCellGeometry::fillSourceRect(image.image.size(), QSizeF(size()), alignment));
        } else if (image.state == FeedThumbnailLoader::State::unavailable) {
            drawUnavailable(painter);
        }
    }

private:
    void drawUnavailable(QPainter &painter)
    {
        QFont small = font();
        // Seven tenths of the widget's font but at least 6 points: 12 gives 8.4, and 8 gives 6
        // instead of 5.6. A font sized in pixels reports -1 and gets 6 too.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.7));
        painter.setFont(small);
        painter.setPen(AppColor::secondary());
        painter.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
            FeedCellDelegate::tr("Preview unavailable"));
    }

    Screenshot m_shot;
    // Null once the loader is destroyed; paintEvent then draws the cover instead of calling into
    // it.
    QPointer<FeedThumbnailLoader> m_loader;
    bool m_blocked = false;
};

} // namespace

// Builds the texts once, so a different proposal needs a new row. shot has already been moved from
// when the body runs, which is why the body reads m_shot.
JunkTriageRow::JunkTriageRow(Screenshot shot, QString reason, bool isSelected, std::function<void()> onToggle,
    FeedThumbnailLoader &thumbnails, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_shot(std::move(shot))
    , m_selected(isSelected)
    , m_onToggle(std::move(onToggle))
{
    setObjectName(QStringLiteral("junkTriageRow"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);

    auto *check = new JunkCheckMark(this);
    check->selected = m_selected;
    m_check = check;
    // A click on the check mark is consumed by the button and does not reach the row's
    // mouseReleaseEvent, so it toggles once.
    connect(m_check, &QAbstractButton::clicked, this, [this] {
        if (m_onToggle)
            m_onToggle();
    });
    row->addWidget(m_check, 0, Qt::AlignVCenter);

    m_thumbnail = new JunkThumbnail(m_shot, thumbnails, this);
    row->addWidget(m_thumbnail, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(this);
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    // Cut once to 300 pixels and not again on resizing; the tooltip and the accessible name keep
    // the full name.
    name->setText(name->fontMetrics().elidedText(m_shot.displayName(), Qt::ElideRight, 300));
    name->setToolTip(m_shot.displayName());
    auto *date = new QLabel(FeedCellDelegate::dateText(m_shot.createdAt, clock.now()), this);
    date->setTextFormat(Qt::PlainText);
    auto *because = new QLabel(reason, this);
    because->setTextFormat(Qt::PlainText);
    because->setWordWrap(true);
    // Room for two wrapped lines, for example 34 pixels at a line spacing of 16; more text is cut
    // off.
    because->setMaximumHeight(because->fontMetrics().lineSpacing() * 2 + 2);
    for (QLabel *caption : { date, because }) {
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, AppColor::secondary());
        caption->setPalette(palette);
    }
    texts->addWidget(name);
    texts->addWidget(date);
    texts->addWidget(because);
    row->addLayout(texts, 1);
    setAccessibleName(m_shot.displayName() + QStringLiteral(", ") + reason);
    // Needed here because setSelected returns early when the state is unchanged, so it would not
    // publish the initial one.
    updateAccessibility();
}

bool JunkTriageRow::showsUnavailableCover() const
{
    return static_cast<JunkThumbnail *>(m_thumbnail)->unavailable();
}

void JunkTriageRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    static_cast<JunkCheckMark *>(m_check)->selected = selected;
    m_check->update();
    updateAccessibility();
}

void JunkTriageRow::updateAccessibility()
{
    m_check->setAccessibleName(selectionText(m_selected));
    setAccessibleDescription(selectionText(m_selected));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, selectionText(m_selected));
        QAccessible::updateAccessibility(&event);
    }
}

void JunkTriageRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the row cancels the click, as with a button. Clicks on the labels and the
    // thumbnail arrive here too, since those pass them up to their parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onToggle) {
        m_onToggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void JunkTriageRow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && m_onToggle) {
        m_onToggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void JunkTriageRow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColor::accent(), 1.5));
    // Child widgets paint over the row, so the ring stays one pixel from the edge, within the
    // layout's margins of 6 and 4.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

} // namespace tessaly
