// The library limit's host window on a real X server (Xvfb + openbox): the window the store's
// own question hangs from is kept above other windows and shown on every desktop, and the
// question appears on it.

#include "TrayRootSupport.h"

#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// What the X server holds for a window, as the window manager and pagers read it.
class X11Properties {
public:
    // Must run after the QApplication exists, because the connection is looked up once, here,
    // through qApp.
    X11Properties()
    {
        // nativeInterface gives null when Qt runs on a platform other than X11. The connection
        // then stays null, and available() has to be checked before any other method is called.
        auto *native = qApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = native ? native->connection() : nullptr;
    }

    bool available() const { return m_connection != nullptr; }

    xcb_atom_t atom(const char *name) const
    {
        // The 0 is xcb's only_if_exists flag: a name the server doesn't know yet is created
        // instead of coming back as none. Request and reply are chained, so each lookup waits for
        // a round trip.
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    std::vector<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type) const
    {
        // The first 0 leaves the property in place after reading. The length of 1024 is counted in
        // 32-bit units, so at most 4096 bytes come back.
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024), nullptr);
        std::vector<uint32_t> values;
        // A property that isn't set has format 0, so it gives an empty vector, as a failed request
        // does.
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            // The length is in bytes: 8 bytes make two values. They are copied out before the
            // reply is freed, since data points into it.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    bool contains(xcb_window_t window, const char *name, const char *state) const
    {
        // The states are a list in no fixed order, so one atom is searched for instead of
        // comparing the whole property.
        const auto values = property(window, name, XCB_ATOM_ATOM);
        return std::find(values.begin(), values.end(), atom(state)) != values.end();
    }

private:
    // Owned by Qt, which is why nothing here disconnects it.
    xcb_connection_t *m_connection = nullptr;
};

} // namespace

TEST(MaintenanceLibraryLimitX11, TheHostWindowIsAboveOnEveryDesktopAndCarriesTheQuestion)
{
    X11Properties x11;
    // Fatal, since every property read below would use a null connection.
    ASSERT_TRUE(x11.available()) << "not on an X server";
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());

    // The two figures differ by 60, the number the question's title must show further down.
    root.tray->delegate()->store->setPendingLibraryCapConfirmation(
        ScreenshotStore::PendingLibraryCapConfirmation { 200, 260 });
    QWidget *host = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The window is looked up again on each poll, and a hidden one doesn't count.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String(LibraryCapConfirmationHostWindow::objectName)
                    && widget->isVisible())
                    host = widget;
            return host != nullptr;
        },
        eventDeadlineMs));
    const xcb_window_t window = host->winId();
    // The window manager sets this state in its own time after the window is shown, so the
    // property is polled.
    EXPECT_TRUE(waitUntil(
        [&] { return x11.contains(window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }, eventDeadlineMs))
        << "kept above other windows";
    EXPECT_TRUE(waitUntil(
        [&] {
            // 0xFFFFFFFF is the window manager standard's value for all desktops. Comparing whole
            // vectors also makes an unset property, which reads as empty, keep the wait going.
            return x11.property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL)
                == std::vector<uint32_t> { 0xFFFFFFFFu };
        },
        eventDeadlineMs))
        << "shown on every desktop";

    ConfirmationDialog *question = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The search runs under the host, so a dialog parented elsewhere would let this wait
            // time out.
            for (ConfirmationDialog *dialog : host->findChildren<ConfirmationDialog *>())
                if (dialog->isVisible())
                    question = dialog;
            return question != nullptr;
        },
        eventDeadlineMs));
    EXPECT_EQ(question->titleLabel()->text(), QStringLiteral("Delete 60 Screenshots?"));
    EXPECT_EQ(question->windowHandle()->transientParent(), host->windowHandle())
        << "the question hangs from the host";

    // Answering the question must also take its host away, or an empty window would stay above
    // everything.
    question->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !host->isVisible(); }, eventDeadlineMs));
}
