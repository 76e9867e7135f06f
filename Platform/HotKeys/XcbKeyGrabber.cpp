/*
 * Turns key combinations into passive grabs on the X root window and reports their presses as
 * signals. The constructor connects, finds the root window and reads the keyboard mapping once;
 * grab() and release() then translate keysyms through that table and keep m_grabs in step with
 * what the server holds. Presses come back over the same connection, where readEvents() strips the
 * lock modifiers and looks the rest up in m_grabs. A null m_connection means the setup failed, and
 * grab() and release() test it before they touch xcb.
 */
#include "Platform/HotKeys/XcbKeyGrabber.h"

#include "Core/Logging.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcHotKeys, "capture")

namespace {
constexpr uint32_t numLockKeysym = 0xff7f; // XK_Num_Lock
constexpr uint8_t badAccess = 10; // X protocol error code

// The modifier mask takes the low 16 bits and the keycode the bits above, so no two combinations
// share a key: keycode 38 with Control (mask 4) gives 0x260004.
uint32_t grabKey(uint8_t keycode, uint16_t mask)
{
    return uint32_t(keycode) << 16 | mask;
}
} // namespace

XcbKeyGrabber::XcbKeyGrabber(const QByteArray &displayName, QObject *parent)
    : KeyGrabber(parent)
{
    const QByteArray display = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    if (display.isEmpty()) {
        qCInfo(lcHotKeys) << "XcbKeyGrabber: no X11 display, global hot keys are off";
        return;
    }
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the failure is read from its error
    // state and the object still has to be released with xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        qCWarning(lcHotKeys) << "XcbKeyGrabber: cannot connect to the X11 display, global hot keys are off";
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    // The display name asked for a screen the server does not have. m_connection is still null
    // here, so the grabber stays unavailable.
    if (!screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = screens.data->root;
    readKeyboardMapping();
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XcbKeyGrabber::readEvents);
}

XcbKeyGrabber::~XcbKeyGrabber()
{
    if (!m_connection)
        return;
    // The notifier watches the connection's file descriptor, so it has to go before
    // xcb_disconnect() closes that descriptor.
    m_notifier.reset();
    // Closing the connection releases every grab it holds.
    xcb_disconnect(m_connection);
}

bool XcbKeyGrabber::isAvailable() const
{
    return m_connection != nullptr;
}

// Bits other than these four are dropped. Shift with super gives 0x01 | 0x40 = 0x41; Alt is taken
// to be Mod1 and Super to be Mod4.
uint16_t XcbKeyGrabber::xModifierMask(int modifiers)
{
    uint16_t mask = 0;
    if (modifiers & shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & super)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

void XcbKeyGrabber::readKeyboardMapping()
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    // Both requests go out before either reply is awaited, so the two share one round trip.
    auto mappingCookie = xcb_get_keyboard_mapping(m_connection, first, count);
    auto modifiersCookie = xcb_get_modifier_mapping(m_connection);

    if (xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(m_connection, mappingCookie, nullptr)) {
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perKeycode = reply->keysyms_per_keycode;
        // The reply is a table with one row of perKeycode keysyms for each keycode. With 7 columns
        // and a first keycode of 8, row 2, column 1 is index 15 and belongs to keycode 10. Zero
        // entries are empty columns.
        for (int k = 0; k < count; ++k) {
            for (int column = 0; column < perKeycode; ++column) {
                const uint32_t keysym = keysyms[k * perKeycode + column];
                // The first keycode that produces a keysym wins, as the X libraries choose.
                if (keysym && !m_keycodeOfKeysym.contains(keysym))
                    m_keycodeOfKeysym.insert(keysym, uint8_t(first + k));
            }
        }
        std::free(reply);
    }

    m_numLockMask = XCB_MOD_MASK_2; // where every common layout puts Num Lock
    if (xcb_get_modifier_mapping_reply_t *reply = xcb_get_modifier_mapping_reply(m_connection, modifiersCookie, nullptr)) {
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
        // Needs the keysym table filled above. With no Num Lock key this is 0, and the loop below
        // must not run then, because unused slots of the modifier map are 0 too and would match.
        const uint8_t numLock = keycodeFor(numLockKeysym);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && numLock; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                // The rows are the eight modifiers in the order of their mask bits: a match in row
                // 4 gives 1 << 4 = 0x10, which is Mod2.
                if (keycodes[modifier * perModifier + i] == numLock)
                    m_numLockMask = uint16_t(1u << modifier);
            }
        }
        std::free(reply);
    }
}

// Returns 0 for a keysym that no key produces; 0 is not a valid X keycode, so callers use it as
// "unknown".
uint8_t XcbKeyGrabber::keycodeFor(uint32_t keysym) const
{
    return m_keycodeOfKeysym.value(keysym, 0);
}

QList<uint16_t> XcbKeyGrabber::lockVariants() const
{
    return { 0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask) };
}

KeyGrabber::GrabResult XcbKeyGrabber::grab(uint32_t keysym, int modifiers)
{
    if (!m_connection)
        return GrabResult::unavailable;
    const uint8_t keycode = keycodeFor(keysym);
    if (!keycode)
        return GrabResult::unknownKey;
    const uint16_t mask = xModifierMask(modifiers);
    // Grabs are told apart by keycode and mask, so repeating one succeeds without asking the
    // server again.
    if (m_grabs.contains(grabKey(keycode, mask)))
        return GrabResult::grabbed;

    QList<xcb_void_cookie_t> cookies;
    // All variants are sent before the first check below, which keeps the wait to about one round
    // trip. The asynchronous modes let keyboard and pointer events keep flowing while a grab is
    // active; a synchronous grab would freeze them until released by a further request.
    for (uint16_t variant : lockVariants()) {
        cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, uint16_t(mask | variant), keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            if (error->error_code == badAccess)
                taken = true;
            else
                qCWarning(lcHotKeys) << "XcbKeyGrabber: grab failed with X error" << error->error_code;
            std::free(error);
        }
    }
    if (taken) {
        // Undo the variants that went through; another program owns the combination.
        for (uint16_t variant : lockVariants())
            xcb_ungrab_key(m_connection, keycode, m_root, uint16_t(mask | variant));
        // Ungrab requests have no reply to wait for, and xcb only buffers them; without the flush
        // they could stay unsent.
        xcb_flush(m_connection);
        return GrabResult::taken;
    }
    // The caller's own keysym and modifiers are stored beside the keycode, so pressed() can hand
    // back the same values.
    m_grabs.insert(grabKey(keycode, mask), Grab { keycode, keysym, modifiers });
    return GrabResult::grabbed;
}

void XcbKeyGrabber::release(uint32_t keysym, int modifiers)
{
    if (!m_connection)
        return;
    const uint8_t keycode = keycodeFor(keysym);
    const uint16_t mask = xModifierMask(modifiers);
    // remove() is false for a combination that is not held, so a second release sends nothing.
    if (!keycode || !m_grabs.remove(grabKey(keycode, mask)))
        return;
    for (uint16_t variant : lockVariants())
        xcb_ungrab_key(m_connection, keycode, m_root, uint16_t(mask | variant));
    xcb_flush(m_connection);
}

void XcbKeyGrabber::readEvents()
{
    const uint16_t locks = uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask);
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
            // Leaves just the modifiers that grab() used as the key: Control pressed with Num Lock
            // on Mod2 arrives as 0x14 and becomes 0x04. The 0xff drops the mouse button bits,
            // which sit above the modifiers.
            const uint16_t mask = uint16_t(press->state & ~locks & 0xff);
            const auto it = m_grabs.constFind(grabKey(press->detail, mask));
            if (it != m_grabs.constEnd()) {
                // Copied before the signal, because a connected slot may call grab() or release()
                // and so change m_grabs, which would leave the iterator invalid.
                const Grab grab = it.value();
                std::free(event);
                Q_EMIT pressed(grab.keysym, grab.modifiers);
                continue;
            }
        }
        std::free(event);
    }
    // xcb_poll_for_event() returns null both for an empty queue and for a broken connection. A
    // closed socket stays readable, so the notifier would fire again and again if left enabled.
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcHotKeys) << "XcbKeyGrabber: the X11 connection broke, global hot keys are off";
        m_notifier->setEnabled(false);
    }
}

} // namespace tessaly
