#include "tessaly/Feed/UploadProgressStrip.h"

#include "tessaly/UIKit/UploadProgressSource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

namespace tessaly {

UploadProgressStrip::UploadProgressStrip(UploadProgressSource &source, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
{
    setAccessibleName(tr("Background activity"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_failure = new QLabel(QStringLiteral("!"), this);
    m_failure->setAccessibleName(tr("Some uploads failed"));
    m_failure->setStyleSheet(QStringLiteral("color: palette(highlight); font-weight: bold;"));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    layout->addWidget(m_label);
    layout->addWidget(m_bar, 1);
    layout->addWidget(m_failure);
    connect(&source, &UploadProgressSource::readingsChanged, this, &UploadProgressStrip::refresh);
    refresh();
}

void UploadProgressStrip::refresh()
{
    const UploadProgressReadings readings = m_source.readings();
    m_phase = UploadProgressStripStatus::activity(readings);
    m_label->setText(UploadProgressStripStatus::phaseText(m_phase));
    m_bar->setValue(int(std::lround(std::clamp(readings.displayedFraction, 0.0, 1.0) * 1000)));
    m_failure->setVisible(UploadProgressStripStatus::hasFailedUploads(readings));
    setAccessibleDescription(UploadProgressStripStatus::accessibilityValueText(readings));
    setVisible(m_phase != SyncPhase::idle || readings.isHolding || UploadProgressStripStatus::hasFailedUploads(readings));
}

} // namespace tessaly
