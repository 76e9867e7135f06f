#pragma once

#include <memory>

struct ca_context;

namespace tessaly {

class SerialExecutor;

// The freedesktop sound theme's "camera-shutter" through libcanberra. Silent when there is no
// sound server or no such sound; playing returns at once. The context lives on a thread of its
// own and is only ever touched there: the first sound loads the sound theme and the output
// driver (with ALSA, its whole configuration), which took longer than the rest of a capture
// and held up the panel's row when it ran on the calling thread.
class ShutterSoundPlayer {
public:
    ShutterSoundPlayer();
    ~ShutterSoundPlayer();
    ShutterSoundPlayer(const ShutterSoundPlayer &) = delete;
    ShutterSoundPlayer &operator=(const ShutterSoundPlayer &) = delete;

    void play();

private:
    ca_context *m_context = nullptr; // on m_executor only
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace tessaly
