#pragma once

#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ConfirmationBinding.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

namespace tessaly {

// One question the store raised about a limit the user never confirmed.
struct PendingLibraryCapRequest {
    QUuid id = QUuid::createUuid();
    ScreenshotStore::PendingLibraryCapConfirmation confirmation;
};

// The store's own request to confirm a library limit, asked as a destructive question over a
// host window while the store holds it. "Delete N Screenshots" applies the limit and trims;
// "Cancel", Escape or closing decline it, which restores the limit in force before. After
// "Delete" nothing declines: a dismissal then could put the old limit back into the settings
// while the confirmation is still waiting for a commit, so the answer is the confirmation alone.
// A trim that fails shows "Action Failed". Main thread.
class PendingLibraryCapConfirmationAlert final : public ConfirmationBinding<PendingLibraryCapRequest> {
    Q_DECLARE_TR_FUNCTIONS(PendingLibraryCapConfirmationAlert)

public:
    // Follows `store` from now on and asks at once when it already holds a request.
    PendingLibraryCapConfirmationAlert(ScreenshotStore *store, QWidget *host);

    std::optional<int64_t> cleanupFailureCount() const { return m_cleanupFailureCount; }

protected:
    ConfirmationDialog::Texts texts(const PendingLibraryCapRequest &request) const override;
    void chooseDestructive(const PendingLibraryCapRequest &request) override;
    void chooseCancel(const PendingLibraryCapRequest &request) override;
    void dismissedOtherwise(const PendingLibraryCapRequest &request) override;

private:
    void followStore();
    void decline();
    void presentFailure(int64_t count);

    QPointer<ScreenshotStore> m_store;
    QPointer<QWidget> m_host;
    std::optional<int64_t> m_cleanupFailureCount;
    QPointer<QWidget> m_failure;
};

} // namespace tessaly
