#pragma once

#include <memory>

struct ca_context;

namespace tessaly {

class SerialExecutor;

// The freedesktop sound theme's "camera-shutter" through libcanberra. Silent when there is no
// sound server or no such sound; playing returns at once. The context lives on a thread of its
// own and is only ever touched there: the first sound loads the sound theme and the output
// driver (with ALSA, its whole configuration), which took longer than the rest of a capture
// and held up the panel's row when it ran on the calling thread. The output is opened when a
// capture begins, not at launch: its driver and configuration are the capture's alone, and a
// program at rest has no use for them.
class ShutterSoundPlayer {
public:
    ShutterSoundPlayer();
    ~ShutterSoundPlayer();
    ShutterSoundPlayer(const ShutterSoundPlayer &) = delete;
    ShutterSoundPlayer &operator=(const ShutterSoundPlayer &) = delete;

    // Opens the output on the sound's thread, if it is not open yet, so that the shutter of the
    // capture that begins finds it open; returns at once.
    void prepare();
    void play();

private:
    // On m_executor only: opens the context once; false when there is no sound to play.
    bool open();

    ca_context *m_context = nullptr; // on m_executor only
    bool m_opened = false; // on m_executor only
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace tessaly
