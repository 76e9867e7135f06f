#pragma once

#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace tessaly {

// The caller's optional request and the modal dialog that shows while it is set. Setting a
// request (with a new id) opens its dialog; answering clears the request again. A request
// replaced while its dialog is open has its dialog closed, which counts as a dismissal.
// Subclasses say what the dialog reads and what its answers do. Main thread.
template<class Request>
class ConfirmationBinding {
public:
    explicit ConfirmationBinding(QWidget *parentWindow)
        : m_parentWindow(parentWindow)
    {
    }
    virtual ~ConfirmationBinding()
    {
        if (m_dialog)
            delete m_dialog.data();
    }
    ConfirmationBinding(const ConfirmationBinding &) = delete;
    ConfirmationBinding &operator=(const ConfirmationBinding &) = delete;

    const std::optional<Request> &pending() const { return m_pending; }
    void setPending(std::optional<Request> request)
    {
        const bool sameRequest = request && m_pending && request->id == m_pending->id;
        m_pending = std::move(request);
        if (sameRequest)
            return;
        if (onPendingChanged)
            onPendingChanged();
        present();
    }
    // The dialog on screen; null while no request is pending.
    ConfirmationDialog *dialog() const { return m_dialog; }

    std::function<void()> onPendingChanged;

protected:
    virtual ConfirmationDialog::Texts texts(const Request &request) const = 0;
    virtual void chooseDestructive(const Request &request) = 0;
    virtual void chooseCancel(const Request &request) = 0;
    // The dialog went away without a button (Escape, closed, or replaced by a newer request).
    virtual void dismissedOtherwise(const Request &request) = 0;

    QObject &context() { return m_context; }
    // Clears the binding if it still holds `request`; a newer request that replaced it stays.
    void clearIfPending(const Request &request)
    {
        if (m_pending && m_pending->id == request.id)
            setPending(std::nullopt);
    }

private:
    void present()
    {
        if (m_dialog && (!m_pending || m_dialog->property("requestId").toUuid() != m_pending->id)) {
            QPointer<ConfirmationDialog> old = m_dialog;
            m_dialog = nullptr;
            old->reject();
        }
        if (!m_pending || m_dialog)
            return;
        const Request request = *m_pending;
        auto *dialog = new ConfirmationDialog(texts(request), m_parentWindow);
        dialog->setProperty("requestId", request.id);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // A button answers the request; the dialog closing afterwards is no second answer.
        QObject::connect(dialog, &ConfirmationDialog::destructiveChosen, &m_context, [this, dialog, request] {
            dialog->setProperty("answered", true);
            chooseDestructive(request);
        });
        QObject::connect(dialog, &ConfirmationDialog::cancelChosen, &m_context, [this, dialog, request] {
            dialog->setProperty("answered", true);
            chooseCancel(request);
        });
        QObject::connect(dialog, &QDialog::finished, &m_context, [this, dialog, request] {
            if (m_dialog == dialog)
                m_dialog = nullptr;
            dialog->deleteLater();
            if (!dialog->property("answered").toBool())
                dismissedOtherwise(request);
        });
        m_dialog = dialog;
        dialog->open();
    }

    QPointer<QWidget> m_parentWindow;
    QObject m_context;
    std::optional<Request> m_pending;
    QPointer<ConfirmationDialog> m_dialog;
};

} // namespace tessaly
