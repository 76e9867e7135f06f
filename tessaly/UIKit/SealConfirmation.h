#pragma once

#include "tessaly/UIKit/ConfirmationBinding.h"

#include <QCoreApplication>
#include <QUuid>

#include <functional>

namespace tessaly {

enum class SealConfirmationKind { save, share };

// A request to burn a screenshot's annotations into its file before saving or sharing it.
struct PendingSealConfirmation {
    QUuid id = QUuid::createUuid();
    SealConfirmationKind kind = SealConfirmationKind::save;
    // The screenshot came through someone else's share (changes the save message only).
    bool isParticipant = false;
    std::function<void()> onConfirm;
    // Runs when the user declines or the dialog goes away without a choice.
    std::function<void()> onCancel;
};

// The seal dialog over a caller's pending request. Each request is answered exactly once: by
// onConfirm ("Save and Seal" / "Share and Seal"), or by onCancel ("Cancel", Escape, closing the
// dialog, or a newer request replacing it), never both and never twice.
class SealConfirmation final : public ConfirmationBinding<PendingSealConfirmation> {
    Q_DECLARE_TR_FUNCTIONS(SealConfirmation)

public:
    explicit SealConfirmation(QWidget *parentWindow = nullptr)
        : ConfirmationBinding(parentWindow)
    {
    }

    static QString title(SealConfirmationKind kind);
    static QString message(SealConfirmationKind kind, bool isParticipant);

protected:
    ConfirmationDialog::Texts texts(const PendingSealConfirmation &request) const override;
    void chooseDestructive(const PendingSealConfirmation &request) override;
    void chooseCancel(const PendingSealConfirmation &request) override;
    void dismissedOtherwise(const PendingSealConfirmation &request) override;

private:
    // The last request answered; a new request always has a new id.
    std::optional<QUuid> m_resolvedID;
};

} // namespace tessaly
