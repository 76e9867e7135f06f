/*
 * Builds one row of the private list, with picture, source name and a button, and reports a press
 * on the button as a signal. The row changes nothing itself: the owner connects the signal and
 * acts on the screenshot's id. Its contents are set once in the constructor, so a changed
 * screenshot needs a new row.
 */
#include "tessaly/Maintenance/PrivateRow.h"

#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"
#include "tessaly/Detail/ScreenshotSourceName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tessaly {

QString PrivateRow::accessibleLabel(const Screenshot &shot)
{
    // The leading space in the translated part separates it from the source name, so translations
    // must keep it.
    return ScreenshotSourceName::of(shot.source) + tr(" private screenshot");
}

PrivateRow::PrivateRow(FeedThumbnailLoader &thumbnails, const Screenshot &shot, QWidget *parent)
    : QWidget(parent)
    , m_id(shot.id())
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(12);
    m_thumbnail = new MaintenanceRowThumbnail(thumbnails, shot, this);
    layout->addWidget(m_thumbnail);
    auto *source = new QLabel(ScreenshotSourceName::of(shot.source), this);
    // Without this, QLabel guesses the format and could treat the name as markup.
    source->setTextFormat(Qt::PlainText);
    QFont footnote = source->font();
    // Scales from the label's own font, so a 10 point base gives 9 points.
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    footnote.setWeight(QFont::Medium);
    source->setFont(footnote);
    layout->addWidget(source);
    // The stretch takes the spare width and pushes the button to the far edge.
    layout->addStretch(1);
    m_remove = new QPushButton(tr("Remove from Private"), this);
    m_remove->setToolTip(tr("Move this screenshot back to your main library"));
    m_remove->setAccessibleDescription(tr("Moves this screenshot back to your main library"));
    // The list keeps the keyboard: arrows move through rows and Return acts on them.
    m_remove->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(m_remove);
    // Signal to signal: the checked flag that clicked carries is dropped.
    connect(m_remove, &QPushButton::clicked, this, &PrivateRow::removeRequested);
    setAccessibleName(accessibleLabel(shot));
}

} // namespace tessaly
