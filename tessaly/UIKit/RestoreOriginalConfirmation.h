#pragma once

#include "tessaly/UIKit/ConfirmationBinding.h"

#include <QCoreApplication>
#include <QUuid>

#include <functional>

namespace tessaly {

// A request to throw the edited copy away and, for a shared screenshot, stop sharing it.
struct PendingRestoreOriginal {
    QUuid id = QUuid::createUuid();
    // Shared in either direction (received through a share, or shared out).
    bool isSharedEitherWay = false;
    std::function<void()> onConfirm;
};

// The restore dialog over a caller's pending request: "Restore Original" clears the request and
// then runs onConfirm once (so onConfirm may post a new request); "Cancel", Escape and closing
// only clear it.
class RestoreOriginalConfirmation final : public ConfirmationBinding<PendingRestoreOriginal> {
    Q_DECLARE_TR_FUNCTIONS(RestoreOriginalConfirmation)

public:
    explicit RestoreOriginalConfirmation(QWidget *parentWindow = nullptr)
        : ConfirmationBinding(parentWindow)
    {
    }

    static QString title();
    static QString message(bool isSharedEitherWay);

protected:
    ConfirmationDialog::Texts texts(const PendingRestoreOriginal &request) const override;
    void chooseDestructive(const PendingRestoreOriginal &request) override;
    void chooseCancel(const PendingRestoreOriginal &request) override;
    void dismissedOtherwise(const PendingRestoreOriginal &request) override;
};

} // namespace tessaly
