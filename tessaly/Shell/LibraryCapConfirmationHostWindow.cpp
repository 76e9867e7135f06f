/*
 * Shows a pending library limit as a delete-or-cancel question and sends the answer to the store.
 * setVisible(true) reads the pending request, fills one reused message box and keeps the two
 * counts on it; a button click leads to answer(), which starts a coroutine that confirms or
 * cancels. A confirmation that returns false is reported and shown in a second box. Neither box
 * has a parent, so the destructor deletes them.
 */
#include "tessaly/Shell/LibraryCapConfirmationHostWindow.h"

#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace tessaly {

namespace {
// Names of the dynamic properties that carry the counts from setVisible() to answer().
constexpr const char *requestedCapProperty = "tessalyRequestedCap";
constexpr const char *totalCountProperty = "tessalyTotalCount";

// A coroutine of its own, so that the plain function answer() can start it and return. It takes a
// QPointer because the store may already be gone, and then there is nothing to cancel.
QCoro::Task<> dismiss(QPointer<ScreenshotStore> store)
{
    if (!store)
        co_return;
    QCoro::Task<> dismissing = store->cancelLibraryCapConfirmation();
    co_await std::move(dismissing);
}
} // namespace

LibraryCapConfirmationHostWindow::LibraryCapConfirmationHostWindow(
    std::function<ScreenshotStore *()> store, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

LibraryCapConfirmationHostWindow::~LibraryCapConfirmationHostWindow()
{
    delete m_window;
    delete m_failure;
}

// 520 screenshots with a limit of 500 give 20; 480 would give -20, which is raised to 0.
int64_t LibraryCapConfirmationHostWindow::excessCount(int64_t totalCount, int64_t requestedCap)
{
    return std::max<int64_t>(0, totalCount - requestedCap);
}

QString LibraryCapConfirmationHostWindow::title(int64_t excess)
{
    return excess == 1 ? tr("Delete 1 Screenshot?") : tr("Delete %1 Screenshots?").arg(excess);
}

QString LibraryCapConfirmationHostWindow::confirmText(int64_t excess)
{
    return excess == 1 ? tr("Delete 1 Screenshot") : tr("Delete %1 Screenshots").arg(excess);
}

QString LibraryCapConfirmationHostWindow::message(int64_t totalCount, int64_t newCap, int64_t excess)
{
    // Each arg() fills the lowest-numbered marker left, so the calls must keep this order: 520,
    // 500 and 20 go to %1, %2 and %3.
    return tr(
        "Your library has %1 screenshots. A limit of %2 removes the %3 oldest from Tessaly's library and "
        "from its cloud copy on every computer that syncs with it \u2014 Tessaly never deletes anything "
        "from your screenshot folder on its own. Free Up Space moves synced screenshots to the Trash only "
        "after you confirm. This can't be undone.")
        .arg(totalCount)
        .arg(newCap)
        .arg(excess);
}

QString LibraryCapConfirmationHostWindow::cleanupFailureText(int64_t count)
{
    return count == 1 ? tr("Couldn't delete screenshot") : tr("Couldn't delete %1 screenshots").arg(count);
}

void LibraryCapConfirmationHostWindow::setVisible(bool visible)
{
    // Hiding answers nothing: the store's request is not touched, and setVisible(true) can ask
    // again.
    if (!visible) {
        if (m_window)
            m_window->hide();
        return;
    }
    ScreenshotStore *store = m_store ? m_store() : nullptr;
    const auto pending = store ? store->pendingLibraryCapConfirmation() : std::nullopt;
    if (!pending)
        return;
    QMessageBox *window = m_window ? m_window.data() : makeWindow();
    const int64_t excess = excessCount(pending->totalCount, pending->requestedCap);
    // Written on each showing, because the box is reused and the pending request may differ from
    // the last one.
    window->setProperty(requestedCapProperty, qlonglong(pending->requestedCap));
    window->setProperty(totalCountProperty, qlonglong(pending->totalCount));
    window->setText(title(excess));
    window->setInformativeText(message(pending->totalCount, pending->requestedCap, excess));
    window->button(QMessageBox::Ok)->setText(confirmText(excess));
    window->button(QMessageBox::Ok)->setAccessibleName(confirmText(excess));
    window->show();
    window->raise();
    window->activateWindow();
}

QMessageBox *LibraryCapConfirmationHostWindow::makeWindow()
{
    m_window = new QMessageBox(QMessageBox::Warning, tr("Tessaly"), QString(), QMessageBox::NoButton);
    m_window->setObjectName(QLatin1String(objectName));
    m_window->setAccessibleName(tr("Confirm the library limit"));
    m_window->setTextFormat(Qt::PlainText);
    m_window->setWindowModality(Qt::NonModal);
    // setVisible() finds this button again through QMessageBox::Ok, so it must stay a standard
    // button although its text is replaced there.
    QPushButton *remove = m_window->addButton(QMessageBox::Ok);
    remove->setProperty("destructive", true);
    QPushButton *cancel = m_window->addButton(QMessageBox::Cancel);
    cancel->setText(tr("Cancel"));
    // Deleting is never the default: Return and Escape both keep the library as it is.
    m_window->setDefaultButton(cancel);
    m_window->setEscapeButton(cancel);
    QPointer<LibraryCapConfirmationHostWindow> self(this);
    connect(m_window, &QMessageBox::buttonClicked, this, [self, remove](QAbstractButton *button) {
        if (self)
            self->answer(button == remove);
    });
    return m_window;
}

void LibraryCapConfirmationHostWindow::answer(bool confirmed)
{
    QPointer<ScreenshotStore> store = m_store ? m_store() : nullptr;
    if (!store || !m_window)
        return;
    if (!confirmed) {
        // A QCoro task starts at once and runs on after its Task object is gone, so dropping the
        // object does not cancel the dismissal.
        [[maybe_unused]] auto dismissing = dismiss(store);
        return;
    }
    // Taken from the box and not from the store, so the limit confirmed is the one the user read,
    // even if the pending request has changed since.
    const int64_t requestedCap = m_window->property(requestedCapProperty).toLongLong();
    const int64_t totalCount = m_window->property(totalCountProperty).toLongLong();
    // The lambda captures nothing and takes its state as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda. The host may be
    // destroyed during the await; the failure is then still reported, but no box is shown.
    [](QPointer<LibraryCapConfirmationHostWindow> self, QPointer<ScreenshotStore> store, int64_t requestedCap,
        int64_t totalCount) -> QCoro::Task<> {
        QCoro::Task<bool> confirming = store->confirmLibraryCap(requestedCap);
        const bool trimmed = co_await std::move(confirming);
        if (trimmed) {
            TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::settingChanged),
                { { QStringLiteral("setting_name"), QStringLiteral("library_cap") } });
            co_return;
        }
        const int64_t excess = excessCount(totalCount, requestedCap);
        // The report uses fixed English text, while cleanupFailureText() gives the user a
        // translated one.
        ActionFailureReporter::report(QStringLiteral("library_cap_confirm"),
            totalCount - requestedCap == 1 ? QStringLiteral("Couldn't delete screenshot")
                                           : QStringLiteral("Couldn't delete %1 screenshots").arg(excess));
        if (self)
            self->showCleanupFailure(excess);
        // The request is answered; a dismissal now finds nothing and changes nothing.
        [[maybe_unused]] auto dismissing = dismiss(store);
    }(this, store, requestedCap, totalCount);
}

void LibraryCapConfirmationHostWindow::showCleanupFailure(int64_t count)
{
    // Keeps at most one failure box; deleting null is harmless on the first failure.
    delete m_failure;
    m_failure = new QMessageBox(QMessageBox::Warning, tr("Tessaly"), tr("Action Failed"), QMessageBox::Ok);
    m_failure->setInformativeText(cleanupFailureText(count));
    m_failure->setObjectName(QStringLiteral("tessalyLibraryCapFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWindowModality(Qt::NonModal);
    m_failure->show();
}

} // namespace tessaly
