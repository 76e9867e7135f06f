#pragma once

#include "tessaly/UIKit/ToastHUD.h"

#include <source_location>

namespace tessaly {

// The shared entry through which feature code confirms a finished action with a toast.
class ActionConfirmationPresenter {
public:
    explicit ActionConfirmationPresenter(ToastHUD &hud)
        : m_hud(hud)
    {
    }

    static ActionConfirmationPresenter &shared();

    // Hands the toast to the HUD with the caller's own location, so a failure is logged where
    // the action was confirmed.
    void confirm(ToastKind kind, std::optional<ToastAction> action = std::nullopt,
        std::source_location caller = std::source_location::current())
    {
        m_hud.show(std::move(kind), std::move(action), caller);
    }

private:
    ToastHUD &m_hud;
};

} // namespace tessaly
