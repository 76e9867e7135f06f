#include "tessaly/Settings/OnDeviceAISettings.h"

#include "Platform/LanguageModel/LocalServerConnectionTest.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Settings/OnDeviceAICapabilitySurface.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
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

OnDeviceAISettings::OnDeviceAISettings(ReadCapabilities read, QSettings *defaults, QWidget *parent)
    : QWidget(parent)
    , m_read(std::move(read))
    , m_defaults(defaults)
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
    if (m_defaults)
        column->addWidget(makeServerSection());
}

QWidget *OnDeviceAISettings::makeServerSection()
{
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("languageModelServer"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto *heading = new QLabel(tr("Local Model Server"), section);
    heading->setFont(AppFont::headline());
    column->addWidget(heading);
    column->addWidget(SettingsText::caption(
        tr("Names, tags and summaries come from a language model you run yourself (llama.cpp, Ollama, "
           "LM Studio, vLLM, …). Plain http is used only for this computer. A change is used from "
           "Tessaly’s next start."),
        section));
    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    m_address = new QLineEdit(m_defaults->value(LocalServerConfiguration::urlKey).toString(), section);
    m_address->setObjectName(QStringLiteral("languageModelServerAddress"));
    m_address->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"));
    m_address->setAccessibleName(tr("Model server address"));
    m_address->setClearButtonEnabled(true);
    m_model = new QLineEdit(m_defaults->value(LocalServerConfiguration::modelKey).toString(), section);
    m_model->setObjectName(QStringLiteral("languageModelName"));
    m_model->setPlaceholderText(QStringLiteral("qwen2.5:3b"));
    m_model->setAccessibleName(tr("Model name"));
    form->addRow(tr("Address:"), m_address);
    form->addRow(tr("Model:"), m_model);
    column->addLayout(form);
    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    m_test = new QPushButton(tr("Test Connection"), section);
    m_test->setObjectName(QStringLiteral("languageModelTestConnection"));
    m_testResult = SettingsText::caption(QString(), section);
    m_testResult->setObjectName(QStringLiteral("languageModelTestResult"));
    m_testResult->setAccessibleName(tr("Connection test"));
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    testRow->addWidget(m_testResult, 1);
    column->addLayout(testRow);

    connect(m_address, &QLineEdit::editingFinished, this,
        [this] { store(LocalServerConfiguration::urlKey, m_address->text()); });
    connect(m_model, &QLineEdit::editingFinished, this,
        [this] { store(LocalServerConfiguration::modelKey, m_model->text()); });
    connect(m_test, &QPushButton::clicked, this, [this] { [[maybe_unused]] QCoro::Task<> testing = testConnection(); });
    return section;
}

void OnDeviceAISettings::store(const QString &key, const QString &value)
{
    const QString trimmed = value.trimmed();
    if (m_defaults->value(key).toString() == trimmed)
        return;
    if (trimmed.isEmpty())
        m_defaults->remove(key);
    else
        m_defaults->setValue(key, trimmed);
}

QCoro::Task<> OnDeviceAISettings::testConnection()
{
    if (!m_defaults)
        co_return;
    LocalServerConfiguration configuration;
    // What the fields say, stored or not: the user tests before or after leaving them.
    store(LocalServerConfiguration::urlKey, m_address->text());
    store(LocalServerConfiguration::modelKey, m_model->text());
    const std::optional<LocalServerConfiguration> stored = LocalServerConfiguration::fromSettings(*m_defaults);
    QPointer<OnDeviceAISettings> self(this);
    if (!stored) {
        m_testResult->setText(tr("Enter the address of your model server first."));
        Q_EMIT connectionTested();
        co_return;
    }
    configuration = *stored;
    m_test->setEnabled(false);
    m_testResult->setText(tr("Testing…"));
    const LocalServerConnectionTest::Result result = co_await LocalServerConnectionTest::run(configuration);
    if (!self)
        co_return;
    m_test->setEnabled(true);
    m_testResult->setText(LocalServerConnectionTest::describe(result, configuration));
    Q_EMIT connectionTested();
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
