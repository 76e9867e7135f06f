/*
 * Assembles the sidebar and the stack of pages around one shared view state. The sidebar writes
 * the selected tab to that state, and the state's signal switches the stack, so neither widget
 * knows the other. Cards reach the state through the context, to ask for an alert or to hear that
 * the window appeared. The constructor therefore fills in the context first, then builds the
 * pages, and connects its own slots last.
 */
#include "tessaly/Settings/SettingsView.h"

#include "tessaly/Settings/SettingsSidebar.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/UIKit/DotGridBackground.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>

namespace tessaly {

SettingsView::SettingsView(SettingsContext context, QWidget *parent)
    : QWidget(parent)
    , m_state(new SettingsViewState(this))
    , m_context(std::move(context))
    , m_tabs(settingsTabs())
{
    // Page factories connect to the state while they build; the free-space card, for one, skips
    // its connections when this is null. It must be set before the page loop.
    m_context.state = m_state;
    setObjectName(QStringLiteral("macSettingsView"));
    setAccessibleName(tr("Settings"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new SettingsSidebar(m_tabs, *m_state, this);
    layout->addWidget(m_sidebar);

    // The pages lie on the subdued dot texture, which fades towards the edges.
    auto *backdrop = new DotGridBackground(DotGridBackground::Strength::subdued, true, 1.5, 28, this);
    auto *backdropLayout = new QVBoxLayout(backdrop);
    backdropLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(backdrop);
    backdropLayout->addWidget(m_pages);
    layout->addWidget(backdrop, 1);
    // One page is added per entry in list order, which page() relies on to find a tab by index.
    for (const SettingsTabEntry &entry : m_tabs)
        m_pages->addWidget(makePage(entry));

    showTab(m_state->selectedTab());
    connect(m_state, &SettingsViewState::selectedTabChanged, this, &SettingsView::showTab);
    connect(m_state, &SettingsViewState::alertRequested, this, &SettingsView::presentAlert);
}

SettingsView::~SettingsView() = default;

QScrollArea *SettingsView::makePage(const SettingsTabEntry &entry)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsPage.") + entry.id);
    scroll->setAccessibleName(entry.title);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from the sidebar straight to the page's first control and back: the page itself is
    // no stop (it scrolls to the control that takes the focus).
    scroll->setFocusPolicy(Qt::NoFocus);
    // The dot texture shows through the page.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // A missing factory or a null result still yields an empty page, so the stack's indexes stay
    // aligned with the tab list. The scroll area takes ownership of the content.
    QWidget *content = entry.makePage ? entry.makePage(m_context) : nullptr;
    if (!content)
        content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

QScrollArea *SettingsView::page(SettingsTab tab) const
{
    for (int index = 0; index < m_tabs.size(); ++index)
        if (m_tabs.at(index).tab == tab)
            return qobject_cast<QScrollArea *>(m_pages->widget(index));
    return nullptr;
}

QScrollArea *SettingsView::currentPage() const
{
    return qobject_cast<QScrollArea *>(m_pages->currentWidget());
}

// A tab without a page leaves the current one showing.
void SettingsView::showTab(SettingsTab tab)
{
    if (QScrollArea *shown = page(tab))
        m_pages->setCurrentWidget(shown);
}

void SettingsView::presentAlert(const QString &title, const QString &message)
{
    // A new alert replaces the one on screen. The pointer is a QPointer, so it turns null once a
    // closed box has deleted itself.
    if (m_alert)
        m_alert->close();
    // Window-modal and opened without a nested loop: the rest of the program keeps running.
    auto *alert = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("settingsAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = alert;
    alert->open();
}

// Qt also sends show and hide events when the window system restores or minimises a window, so
// listeners must cope with repeated signals.
void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Q_EMIT m_state->appeared();
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT m_state->disappeared();
}

} // namespace tessaly
