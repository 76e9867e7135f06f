/*
 * Draws the clean-up card from one stored progress value. Constructor, setter and change events
 * all go through redraw(), which sets the texts, the bar, the colours and the accessible name
 * together, so they cannot drift apart.
 */
#include "tessaly/Progress/LibraryCleanupProgressView.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

// The first redraw() comes last because it writes to the labels and the bar made above it.
LibraryCleanupProgressView::LibraryCleanupProgressView(Progress progress, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
{
    setObjectName(QStringLiteral("libraryCleanupProgress"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_phase = new QLabel(this);
    m_phase->setTextFormat(Qt::PlainText);
    m_phase->setFont(AppFont::captionMedium());
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    QFont digits = AppFont::caption();
    digits.setStyleHint(QFont::Monospace);
    m_count->setFont(digits);
    row->addWidget(m_icon);
    row->addWidget(m_phase);
    row->addStretch(1);
    row->addWidget(m_count);
    column->addLayout(row);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(4);
    column->addWidget(m_bar);
    redraw();
}

void LibraryCleanupProgressView::setProgress(Progress progress)
{
    // An equal value returns early, which spares rendering the symbol and setting the palettes
    // again.
    if (progress == m_progress)
        return;
    m_progress = progress;
    redraw();
}

QString LibraryCleanupProgressView::phaseText(Progress::Phase phase)
{
    switch (phase) {
    case Progress::Phase::index:
        return tr("Removing from search");
    case Progress::Phase::local:
        return tr("Cleaning Tessaly storage");
    case Progress::Phase::cloudKit:
        // Leaves the switch for the return below it, which also gives a value outside the enum a
        // text.
        break;
    }
    return tr("Removing from the cloud");
}

void LibraryCleanupProgressView::redraw()
{
    const QString phase = phaseText(m_progress.phase);
    // The symbol is a pixmap with its colour baked in, so it does not follow a palette change by
    // itself and has to be rendered again.
    m_icon->setPixmap(
        symbolIconTinted(SymbolIcon::trash, palette().color(QPalette::WindowText), 12, devicePixelRatioF()));
    m_phase->setText(phase);
    m_count->setText(tr("%1/%2").arg(m_progress.completed).arg(m_progress.total));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, AppColor::secondary());
    m_count->setPalette(countPalette);
    // A total of 0 would make an indeterminate bar; the bar then reads empty.
    m_bar->setRange(0, int(std::clamp<int64_t>(std::max<int64_t>(m_progress.total, 1), 1, INT32_MAX)));
    // QProgressBar ignores a value outside its range, so it is clamped: 45 of 40 fills the bar to
    // 40, while the count label still says 45/40.
    m_bar->setValue(int(std::clamp<int64_t>(m_progress.completed, 0, m_bar->maximum())));
    QPalette barPalette = m_bar->palette();
    barPalette.setColor(QPalette::Highlight, AppColor::accent());
    m_bar->setPalette(barPalette);
    setAccessibleName(tr("%1, %2 of %3").arg(phase).arg(m_progress.completed).arg(m_progress.total));
    update();
}

void LibraryCleanupProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppColor::accent();
    fill.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 6, 6);
}

void LibraryCleanupProgressView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The palettes that redraw() sets belong to the labels and the bar, so the change events they
    // cause go to those children and do not lead back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        redraw();
}

} // namespace tessaly
