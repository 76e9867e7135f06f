#include "tessaly/Settings/OnDeviceAISettings.h"

#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Settings/OnDeviceAICapabilitySurface.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaly {

namespace {

SymbolIcon rowIcon(OnDeviceAIRowID id)
{
    switch (id) {
    case OnDeviceAIRowID::liveText:
        return SymbolIcon::documentText;
    case OnDeviceAIRowID::tags:
        return SymbolIcon::link;
    case OnDeviceAIRowID::saliency:
        return SymbolIcon::cropTool;
    case OnDeviceAIRowID::embeddings:
        return SymbolIcon::search;
    case OnDeviceAIRowID::aiSummaries:
        return SymbolIcon::sparkles;
    }
    return SymbolIcon::sparkles;
}

SymbolIcon stateIcon(OnDeviceAICapabilityState state)
{
    const std::optional<SymbolIcon> named
        = symbolIconFromRawValue(OnDeviceAICapabilitySurface::stateSymbol(state));
    if (named)
        return *named;
    return state == OnDeviceAICapabilityState::unsupportedDevice ? SymbolIcon::closeCircle : SymbolIcon::help;
}

} // namespace

OnDeviceAISettings::OnDeviceAISettings(ReadCapabilities read, QWidget *parent)
    : QWidget(parent)
    , m_read(std::move(read))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_status = SettingsText::caption(QString(), this);
    m_status->setObjectName(QStringLiteral("languageModelStatusLine"));
    m_status->setVisible(false);
    column->addWidget(m_status);
    column->addWidget(SettingsText::caption(
        tr("Tessaly\u2019s intelligence runs on this device. Nothing here is sent to a server."), this));
    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    column->addWidget(m_rows);
}

QCoro::Task<> OnDeviceAISettings::loadCapabilities()
{
    if (!m_read)
        co_return;
    QPointer<OnDeviceAISettings> self(this);
    QFuture<IntelligenceCapabilities> reading = runDetached(TaskPriority::utility, m_read);
    const IntelligenceCapabilities capabilities = co_await reading;
    if (self)
        setCapabilities(capabilities);
}

void OnDeviceAISettings::setCapabilities(const IntelligenceCapabilities &capabilities)
{
    m_capabilities = capabilities;
    m_status->setText(OnDeviceAICapabilitySurface::statusLine(capabilities));
    m_status->setVisible(true);
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const OnDeviceAICapabilityRow &row : OnDeviceAICapabilitySurface::rows(capabilities))
        m_rowsLayout->addWidget(makeRow(row));
    Q_EMIT capabilitiesLoaded();
}

QList<QWidget *> OnDeviceAISettings::rows() const
{
    QList<QWidget *> shown;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (QWidget *row = m_rowsLayout->itemAt(i)->widget())
            shown.append(row);
    return shown;
}

QWidget *OnDeviceAISettings::makeRow(const OnDeviceAICapabilityRow &row)
{
    auto *widget = new QWidget(m_rows);
    widget->setObjectName(QStringLiteral("capability.") + rawValue(row.id));
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *icon = new QLabel(widget);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(symbolIconTinted(rowIcon(row.id), AppColor::accent(), 18, devicePixelRatioF()));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(row.title, widget);
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    texts->addWidget(SettingsText::caption(row.subtitle, widget));
    const bool available = row.state == OnDeviceAICapabilityState::available;
    const QColor tint = available ? AppColor::green() : AppColor::secondary();
    auto *stateLine = new QHBoxLayout;
    stateLine->setSpacing(4);
    auto *stateIconLabel = new QLabel(widget);
    stateIconLabel->setPixmap(symbolIconTinted(
        stateIcon(row.state), tint, QFontMetrics(AppFont::caption()).height(), devicePixelRatioF()));
    auto *stateText = new QLabel(OnDeviceAICapabilitySurface::stateText(row.state), widget);
    stateText->setObjectName(QStringLiteral("capabilityState"));
    stateText->setFont(AppFont::caption());
    QPalette palette = stateText->palette();
    palette.setColor(QPalette::WindowText, tint);
    stateText->setPalette(palette);
    stateLine->addWidget(stateIconLabel);
    stateLine->addWidget(stateText);
    stateLine->addStretch(1);
    texts->addLayout(stateLine);
    line->addLayout(texts, 1);
    widget->setAccessibleName(
        QStringLiteral("%1. %2 %3")
            .arg(row.title, row.subtitle, OnDeviceAICapabilitySurface::stateText(row.state)));
    return widget;
}

} // namespace tessaly
