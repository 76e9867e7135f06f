#pragma once

struct ca_context;

namespace tessaly {

// The freedesktop sound theme's "camera-shutter" through libcanberra. Silent when there is no
// sound server or no such sound; playing returns at once.
class ShutterSoundPlayer {
public:
    ShutterSoundPlayer();
    ~ShutterSoundPlayer();
    ShutterSoundPlayer(const ShutterSoundPlayer &) = delete;
    ShutterSoundPlayer &operator=(const ShutterSoundPlayer &) = delete;

    bool isAvailable() const { return m_context != nullptr; }
    void play();

private:
    ca_context *m_context = nullptr;
};

} // namespace tessaly
