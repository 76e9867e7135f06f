#pragma once

#include "Sharing/ShareManager.h"
#include "tessaly/Feed/ShareDialogModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace tessaly {

class Clock;
class ScreenshotStore;
class ShareDialog;

// Puts a share on screen as the share dialog and turns its end into callbacks, telemetry and the
// release of the history panel: while a dialog holds the panel it does not hide, and each
// presentation lets go of it exactly once (also when its window is destroyed). Main thread.
class SharePresenter {
public:
    struct Presentation {
        CloudShare share;
        ShareDialogModel::Services services;
        QWidget *parent = nullptr;
        Clock *clock = nullptr;
        std::function<void()> onSuccess;
        std::function<void(std::exception_ptr)> onFailure;
        // The history panel's hold (true raises it, false lowers it); nothing is held when unset.
        std::function<void(bool)> holdPanel;
        // What the share was asked from, in global coordinates: the dialog opens beside it, on
        // its screen. Centred on the screen under the pointer when unset.
        std::optional<QRect> anchor;
    };

    // Shows the dialog. Throws ShareManager::ShareError noShareURL when the share has no link
    // of this program's cloud (then nothing is shown and nothing is held).
    static ShareDialog *present(Presentation presentation);

    // Dialogs that have not ended yet.
    static int activeCount();

    // The user copied the link since the presentation began: the clipboard changed since then and
    // holds exactly the link. A clipboard that did not change never counts, whatever it holds.
    static bool linkWasCopied(const QUrl &link, quint64 clipboardChangesAtPresentation);
    // How often the clipboard changed in this process.
    static quint64 clipboardChangeCount();

    // The flow of the feed's "Share Link…": share (sealing first), present the dialog, and on any
    // failure the "Couldn't Share" alert. manager: none when no cloud is configured.
    struct Flow {
        std::optional<ShareManager::Dependencies> manager;
        QPointer<ScreenshotStore> store;
        QWidget *parent = nullptr;
        Clock *clock = nullptr;
        // As in Presentation: held while the share is made and while the dialog is up.
        std::function<void(bool)> holdPanel;
        std::optional<QRect> anchor;
    };
    static QCoro::Task<> shareScreenshot(Flow flow, QUuid id);

    // The "Couldn't Share" alert (object name alertObjectName), not modal to the program.
    static constexpr const char *alertObjectName = "tessalyCouldNotShare";
    static void showCouldNotShare(QWidget *parent, std::exception_ptr error);
    // What the user reads for a failed share.
    static QString couldNotShareMessage(std::exception_ptr error);
};

} // namespace tessaly
