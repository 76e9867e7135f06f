#pragma once

#include "tessaly/UIKit/SharingService.h"

#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tessaly {

// The desktop's way to send prepared image files somewhere. The feed hands it the files and an
// anchor and hears back once, with the destination the user chose or nothing (dismissed, failed,
// replaced by a newer presentation, or destroyed).
class FeedSharePicker {
public:
    using Finished = std::function<void(std::optional<SharingService>)>;
    virtual ~FeedSharePicker() = default;
    // Shows the choices near `anchorRect` (global coordinates), opening towards `towards`.
    virtual void present(QStringList files, QWidget *anchor, QRect anchorRect, Qt::Edge towards, Finished finished) = 0;
};

// What a Linux desktop honestly offers for files without a system share sheet: copy them for a
// file manager or another app, open one with its default application, or attach them to a new
// e-mail in the user's mail program (xdg-email).
class DesktopSharePicker : public FeedSharePicker {
public:
    DesktopSharePicker() = default;
    // An open menu ends (finished with nothing) and closes with the picker.
    ~DesktopSharePicker() override;
    // An open menu of an earlier call ends first; an empty file list shows nothing and finishes
    // with nothing at once.
    void present(QStringList files, QWidget *anchor, QRect anchorRect, Qt::Edge towards, Finished finished) override;
    // Runs a choice without the menu (the menu and tests use it): true when it was started.
    static bool perform(const SharingService &service, const QStringList &files);
    static SharingService copyService();
    static SharingService openService();
    static SharingService emailService();
    // The window that says "Open" found no program for the file (object name
    // "tessalyShareOpenFailed"); shown when the desktop's opener fails or is missing.
    static constexpr const char *openFailedName = "tessalyShareOpenFailed";
    // The xdg-email arguments that attach the files; no argument is ever parsed as an option.
    static QStringList emailArguments(const QStringList &files);

private:
    struct Presentation;
    std::shared_ptr<Presentation> m_current;
};

} // namespace tessaly
