#pragma once

// A screenshot put into the program's library as its recognition would leave it, for tests of
// what the program announces about recognised text.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <QDateTime>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace tessaly::test {

// A screenshot taken a minute ago, with a thumbnail, whose recognition finds `text`. (A newer
// one brings the panel up, and nothing is announced while the program is in front.)
inline Screenshot recognisedScreenshot(ScreenshotStore &store, int n, const QString &text)
{
    Screenshot shot = sampleScreenshot(n);
    shot.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + QStringLiteral("notice-%1.jpg").arg(n);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    EXPECT_TRUE(picture.save(thumbnail));
    shot.thumbnailPath = thumbnail;
    wait(store.batchUpsert({ shot }));
    ScreenshotStore::IndexResult result;
    result.ocrText = text;
    result.safeSearchText = text;
    EXPECT_TRUE(wait(store.applyIndexResult(shot.id(), shot.contentRevision, result)));
    return shot;
}

} // namespace tessaly::test
