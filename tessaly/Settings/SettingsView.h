#pragma once

#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsTab.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedWidget;

namespace tessaly {

class SettingsSidebar;
class SettingsViewState;

// The settings window's content: the sidebar of tabs beside one scrolling page per tab, each a
// column of cards. Built once per window and kept while the window lives, so the tab shown and
// every card's state survive closing and reopening. It owns the view state the cards share and
// shows the window's one alert. Main thread.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `context` is copied; the view sets its `state` before it builds the pages.
    explicit SettingsView(SettingsContext context, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsViewState &state() const { return *m_state; }
    const SettingsContext &context() const { return m_context; }
    SettingsSidebar *sidebar() const { return m_sidebar; }
    // The scrolling page of a tab; its widget() is the page's column of cards.
    QScrollArea *page(SettingsTab tab) const;
    QScrollArea *currentPage() const;
    // The alert on screen, if any.
    QMessageBox *alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QScrollArea *makePage(const SettingsTabEntry &entry);
    void showTab(SettingsTab tab);
    void presentAlert(const QString &title, const QString &message);

    SettingsViewState *m_state = nullptr;
    SettingsContext m_context;
    QList<SettingsTabEntry> m_tabs;
    SettingsSidebar *m_sidebar = nullptr;
    QStackedWidget *m_pages = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace tessaly
