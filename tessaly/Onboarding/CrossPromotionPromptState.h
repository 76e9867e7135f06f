#pragma once

#include <QObject>

#include <cstdint>

namespace tessaly {

class AppSettings;

// Whether the onboarding-done window is due: the capture counter raises the flag after a few
// captures, the feed screen shows the window while it is up and lowers it when the window goes.
// One shared instance for the program. Main thread.
class CrossPromotionPromptState : public QObject {
    Q_OBJECT
public:
    // The captures counted since onboarding finished; never reset.
    static constexpr const char *captureCountKey = "crossPromo.captureCount";

    explicit CrossPromotionPromptState(QObject *parent = nullptr);

    static CrossPromotionPromptState &shared();

    bool isPresented() const { return m_isPresented; }
    // Notifies only a change.
    void setPresented(bool value);

    // After each screenshot a capture handed to the library. Captures before onboarding is done
    // are not counted; at the asking counts the flag goes up on the next turn of the event loop,
    // so the capture that asked finishes first.
    void recordCaptureForCrossPromotion(AppSettings &settings);

    // 3, 7, 10, and every multiple of 10 after that.
    static bool asksAtCount(int64_t count);

Q_SIGNALS:
    void isPresentedChanged(bool value);

private:
    bool m_isPresented = false;
};

} // namespace tessaly
