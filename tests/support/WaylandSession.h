#pragma once

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QPainter>
#include <QTemporaryDir>
#include <QRasterWindow>

#include <cstdlib>

namespace tessaly::test {

// Whether this process runs inside the private Wayland desktop of scripts/wayland-session.
inline bool inWaylandSession()
{
    return qEnvironmentVariableIsSet("TESSALY_WAYLAND_SESSION") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Skips the calling test outside that desktop: the wayland tests run only there.
#define TESSALY_REQUIRE_WAYLAND_SESSION()                                                                    \
    do {                                                                                                     \
        if (!::tessaly::test::inWaylandSession())                                                            \
            GTEST_SKIP() << "needs the Wayland desktop of scripts/wayland-session (scripts/test runs it)";   \
    } while (false)

// What the compositor shows on `output` now, as grim reads it; null when grim failed.
inline QImage grimPicture(const QString &output)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("grim.png"));
    QProcess grim;
    grim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    grim.start(QStringLiteral("grim"), { QStringLiteral("-o"), output, path });
    if (!grim.waitForFinished(eventDeadlineMs) || grim.exitStatus() != QProcess::NormalExit || grim.exitCode() != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The number of pixels whose channels differ by more than `tolerance` between two pictures of
// the same size; every pixel when the sizes differ.
inline qsizetype differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return qsizetype(std::max(a.width() * a.height(), b.width() * b.height()));
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    qsizetype differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            if (std::abs(qRed(l[x]) - qRed(r[x])) > tolerance || std::abs(qGreen(l[x]) - qGreen(r[x])) > tolerance
                || std::abs(qBlue(l[x]) - qBlue(r[x])) > tolerance)
                ++differing;
        }
    }
    return differing;
}

// A full-screen window of this process, painted with colours that change with the position, so
// that a picture cut or scaled wrongly differs from grim's. The compositor shows it over every
// other window of the output, those of a program under test too.
class PatternWindow : public QRasterWindow {
public:
    static QRgb colourAt(int x, int y) { return qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) / 8) % 256); }

    // Shows the window and waits until grim sees the pattern on `output`.
    bool showOn(const QString &output)
    {
        showFullScreen();
        return processEventsUntil(
            [&] {
                const QImage seen = grimPicture(output);
                return !seen.isNull() && seen.pixel(seen.width() / 2, seen.height() / 2)
                    == colourAt(seen.width() / 2, seen.height() / 2)
                    && seen.pixel(5, 5) == colourAt(5, 5);
            },
            eventDeadlineMs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage pattern(size(), QImage::Format_RGB32);
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, colourAt(x, y));
        QPainter(this).drawImage(0, 0, pattern);
    }
};

} // namespace tessaly::test
