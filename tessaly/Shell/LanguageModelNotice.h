#pragma once

#include "Intelligence/IntelligenceTier.h"
#include "Platform/LanguageModel/LanguageModelAvailability.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace tessaly {

class AppSettings;

// The one notice, after onboarding, that naming and summaries need a language model the
// program cannot use: either none is set up (turnedOff), or this computer cannot run one
// (unsupported). It is handed out at most once per installation; a model that is still getting
// ready, or one that answers, gives no notice and leaves the next launch free to ask again.
class LanguageModelNotice {
public:
    enum class Kind { turnedOff = 1, unsupported = 2, none = 3 };

    // The notice due for this availability; sets the settings' "notice shown" flag when it
    // hands one out. On the baseline tier "not eligible" is what every computer without a
    // configured model reads, not a fact about this one: no notice, no flag, so a correct notice
    // can still follow.
    static Kind pending(AppSettings &settings, const LanguageModelAvailability &availability,
        IntelligenceTier tier = IntelligenceTier::baseline);

    static QString title(Kind kind);
    static QString message(Kind kind);
    // The buttons, the first the default: "Open Settings", "Not Now"; or "OK".
    static QStringList buttons(Kind kind);

    // Shows the notice without waiting for it (a window-modal box opened, never a nested event
    // loop); the first button of turnedOff runs `openSettings`. Null for none.
    static QMessageBox *present(Kind kind, std::function<void()> openSettings, QWidget *parent = nullptr);
};

} // namespace tessaly
