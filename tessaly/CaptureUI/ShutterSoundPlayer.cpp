/*
 * Plays the shutter sound by posting work to one serial executor, which keeps opening, playing and
 * clean-up in the order they were asked for. Playing opens the output itself if prepare() was not
 * called.
 */
#include "tessaly/CaptureUI/ShutterSoundPlayer.h"

#include "Core/Logging.h"
#include "Core/SerialExecutor.h"

#include <canberra.h>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

ShutterSoundPlayer::ShutterSoundPlayer()
    : m_executor(std::make_unique<SerialExecutor>(QStringLiteral("ShutterSound")))
{
}

bool ShutterSoundPlayer::open()
{
    if (m_opened)
        return m_context;
    // Set before the attempt, so a failed open is not retried: later calls return false from the
    // null context.
    m_opened = true;
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return false;
    }
    ca_context_change_props(
        m_context, CA_PROP_APPLICATION_NAME, "Tessaly", CA_PROP_APPLICATION_ID, "halvrn7.Tessaly", nullptr);
    // Opening the output ahead of the sound keeps the shutter from lagging.
    if (ca_context_open(m_context) != CA_SUCCESS) {
        ca_context_destroy(m_context);
        m_context = nullptr;
    }
    return m_context;
}

void ShutterSoundPlayer::prepare()
{
    m_executor->post([this] { open(); });
}

ShutterSoundPlayer::~ShutterSoundPlayer()
{
    // Capturing this is sound because the reset below runs the task while the members still exist.
    m_executor->post([this] {
        if (m_context)
            ca_context_destroy(m_context);
        m_context = nullptr;
    });
    // Runs what was posted, the clean-up last, then ends the thread.
    m_executor.reset();
}

void ShutterSoundPlayer::play()
{
    m_executor->post([this] {
        if (!open())
            return;
        const int result = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, "camera-shutter",
            CA_PROP_EVENT_DESCRIPTION, "Screenshot taken", nullptr);
        // A failed sound is only logged; the capture never hears of it.
        if (result != CA_SUCCESS)
            qCDebug(lcCapture) << "shutter sound:" << ca_strerror(result);
    });
}

} // namespace tessaly
