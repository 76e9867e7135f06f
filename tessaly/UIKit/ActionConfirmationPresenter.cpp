/*
 * Builds the one shared presenter on first use, bound to the shared toast HUD.
 */
#include "tessaly/UIKit/ActionConfirmationPresenter.h"

namespace tessaly {

ActionConfirmationPresenter &ActionConfirmationPresenter::shared()
{
    static ActionConfirmationPresenter presenter(ToastHUD::shared());
    return presenter;
}

} // namespace tessaly
