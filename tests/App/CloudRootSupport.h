#pragma once

// The program's root launched as a library that never synced, for the tests of its cloud.

#include "tests/App/TrayRootSupport.h"

#include "Sync/SyncEngine.h"

#include <QImage>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {

// Launches a library that never synced with one picture of `size`, opened as `tessaly opened.png`
// opens it (the program imports it). An earlier test of this process may have left its account
// and engine state in the shared settings; another container's account would pause sync.
inline void launchNeverSyncedWithPicture(TrayRoot &root, const QTemporaryDir &dir, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = dir.filePath(QStringLiteral("opened.png"));
    ASSERT_TRUE(picture.save(file, "PNG"));
    {
        QSettings settings;
        settings.remove(SyncEngine::libraryAccountKey());
        settings.remove(SyncEngine::stateKey());
    }
    root.launch({ file });
    ASSERT_TRUE(root.waitUntilStarted());
}

} // namespace tessaly::test
