#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tessaly {

class HistoryPanel;

// The program's share of one file from outside the feed (a notice's Share): the panel comes up
// and the desktop's share choices (copy, open, e-mail) open at the feed's top corner, as the
// feed's own Share Image… opens them. Main thread.
class ShareSheetPresenter {
public:
    struct Dependencies {
        // Brings the history panel up, not pinned.
        std::function<void()> presentHistoryPanel;
        // The panel, once it exists.
        std::function<HistoryPanel *()> historyPanel;
        // The screenshot as it would be opened; none when it is not found.
        std::function<QCoro::Task<std::optional<Screenshot>>(QUuid)> fetchScreenshot;
        // Opens a screenshot in the panel (without its preview).
        std::function<void(QUuid)> openScreenshot;
    };

    explicit ShareSheetPresenter(Dependencies dependencies);

    // Shows the share choices for `file` over the panel. Without a panel window only an error
    // line is logged. A panel still sliding in gets them once it is in place.
    void presentShareSheet(const QString &file);
    // A notice's Share of a screenshot: a copy of its picture under its name goes to the share
    // choices. Not found, or without a picture, the panel comes up instead; with redactions the
    // screenshot is opened instead (its plain picture never leaves through a share).
    QCoro::Task<> shareScreenshot(QUuid id);
    // The file a notice's Share hands on: the display variant of the original, else the
    // thumbnail; none without either.
    static std::optional<QString> imagePath(const Screenshot &shot);

private:
    Dependencies m_deps;
};

} // namespace tessaly
