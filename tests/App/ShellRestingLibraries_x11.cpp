// What the running program keeps mapped at rest: the libraries only recognition, the image
// analyses, diagnostics and a PostgreSQL server need stay out until their first use, and the
// first recognition brings the recognition library in and reads the text.

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The shared objects the process has mapped, by file name.
QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QString name = QString::fromUtf8(line.mid(slash + 1));
        if (name.contains(QLatin1String(".so")) && !names.contains(name))
            names << name;
    }
    return names;
}

bool maps(const QStringList &mapped, const char *library)
{
    return std::any_of(mapped.begin(), mapped.end(),
        [&](const QString &name) { return name.startsWith(QLatin1String(library)); });
}

TEST(ShellRestingLibrariesX11, OnlyWhatAFirstUseNeedsIsLoadedThenAndRecognitionStillReadsTheText)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const char *const onlyOnFirstUse[] = { "libtessaly_text_recognition.so", "libtesseract.so", "libZXing.so",
        "libtessaly_image_analysis.so", "libcurl.so", "libpq.so", "libgnutls.so", "libqtiff.so", "libqmng.so" };
    {
        TessalyProcess program(home.path());
        ASSERT_NO_FATAL_FAILURE(program.startUntilReady());
        ASSERT_TRUE(program.waitForLog(QStringLiteral("indexing: backfill idle"))) << program.log.toStdString();
        const QStringList atRest = mappedLibraries(program.process.processId());
        ASSERT_TRUE(maps(atRest, "libQt6Widgets.so")) << atRest.join(u' ').toStdString();
        for (const char *library : onlyOnFirstUse)
            EXPECT_FALSE(maps(atRest, library)) << library << " is mapped at rest";

        // A screenshot with text, handed over as a user opens a file with the program.
        QImage picture(900, 220, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(40);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(30, 40, 840, 140), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Invoice number 4821"));
        }
        const QString file = home.filePath(QStringLiteral("invoice.png"));
        ASSERT_TRUE(picture.save(file));
        ASSERT_EQ(program.runOther({ file }), 0) << program.otherLog.toStdString();

        // Recognised once the library's search finds the text.
        QDeadlineTimer deadline(eventDeadlineMs);
        int found = 1;
        while (!deadline.hasExpired()
            && (found = program.runOther({ QStringLiteral("search"), QStringLiteral("4821") })) != 0)
            program.waitForLog(QStringLiteral("\n"), program.mark());
        EXPECT_EQ(found, 0) << program.otherLog.toStdString() << program.log.toStdString();
        EXPECT_TRUE(maps(mappedLibraries(program.process.processId()), "libtessaly_text_recognition.so"));
        program.process.terminate();
        program.expectOrderlyQuit();
    }

    // Started again over that library, whose one screenshot is read: its thumbnail is decoded
    // for the widget, and still nothing of the list is mapped.
    TessalyProcess again(home.path());
    QProcessEnvironment env = again.process.processEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral("halvrn7.tessaly.*.info=true\nhalvrn7.tessaly.widget.debug=true"));
    again.process.setProcessEnvironment(env);
    ASSERT_NO_FATAL_FAILURE(again.startUntilReady());
    ASSERT_TRUE(again.waitForLog(QStringLiteral("widget snapshot: written with 1 recent"))) << again.log.toStdString();
    ASSERT_TRUE(again.waitForLog(QStringLiteral("indexing: backfill idle"))) << again.log.toStdString();
    const QStringList atRest = mappedLibraries(again.process.processId());
    for (const char *library : onlyOnFirstUse)
        EXPECT_FALSE(maps(atRest, library)) << library << " is mapped at rest over a read library";
    again.process.terminate();
    again.expectOrderlyQuit();
}

} // namespace
} // namespace tessaly::test
