#pragma once

#include "Core/Clock.h"
#include "tessaly/UIKit/Coachmark.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace tessaly {

class AppSettings;
class CoachmarkCard;

// Shows at most one coachmark at a time, above every other window. A centred coachmark is a
// frameless window in the middle of the main screen that takes focus (Return confirms); an
// anchored one is a frameless popup that never takes focus and follows its anchor, asked again
// every 0.3 s on the injected clock. Main thread.
class CoachmarkPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds trackingInterval { 300 };
    // Gap between the anchor point and the popup's near edge.
    static constexpr int anchorGap = 6;

    CoachmarkPresenter(Clock &clock, AppSettings &settings, QObject *parent = nullptr);
    ~CoachmarkPresenter() override;

    static CoachmarkPresenter &shared();

    // Shows `coachmark` unless one with the same id is live (then nothing changes); a live
    // coachmark with another id is dismissed first.
    void present(Coachmark coachmark);
    // Closes the live coachmark, if any.
    void dismiss();
    // Closes the live coachmark only when it is `id`'s: a caller done with its own leaves another
    // one up.
    void dismiss(CoachmarkID id);

    std::optional<CoachmarkID> liveID() const;
    // The window of the live coachmark (the centred panel or the anchored popup); null when none.
    QWidget *liveWindow() const;
    CoachmarkCard *liveCard() const;
    // Where the popup's top-left goes for an anchor point and edge, for a popup of `size`.
    static QPoint popupOrigin(QPoint anchor, CoachmarkEdge edge, QSize size);

private:
    struct Session;

    QWidget *makeWindow(const Coachmark &coachmark, bool centred);
    void showCentred(QWidget *window);
    void startTracking();
    void trackingPass(quint64 session);

    Clock &m_clock;
    QPointer<AppSettings> m_settings;
    std::unique_ptr<Session> m_live;
    quint64 m_nextSession = 0;
};

} // namespace tessaly
