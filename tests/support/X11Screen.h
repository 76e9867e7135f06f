#pragma once

#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessaly::test {

// The colours the screen shows in `area` (root coordinates), row by row, as 0xRRGGBB; empty when
// the server gives none.
inline std::vector<uint32_t> screenPixels(xcb_connection_t *connection, xcb_window_t root, QRect area)
{
    auto *reply = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
            uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    std::vector<uint32_t> pixels;
    if (reply && xcb_get_image_data_length(reply) >= 4 * area.width() * area.height()) {
        pixels.resize(size_t(area.width() * area.height()));
        std::memcpy(pixels.data(), xcb_get_image_data(reply), pixels.size() * 4);
        for (uint32_t &pixel : pixels)
            pixel &= 0xFFFFFF;
    }
    std::free(reply);
    return pixels;
}

inline uint32_t screenPixel(xcb_connection_t *connection, xcb_window_t root, QPoint point)
{
    const auto pixels = screenPixels(connection, root, QRect(point, QSize(1, 1)));
    return pixels.empty() ? 0 : pixels.front();
}

// Paints the desktop (the root window) in one colour, as a wallpaper setter leaves it.
inline void paintDesktop(xcb_connection_t *connection, xcb_window_t root, uint32_t rgb)
{
    xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(connection, 0, root, 0, 0, 0, 0);
    xcb_flush(connection);
}

} // namespace tessaly::test
