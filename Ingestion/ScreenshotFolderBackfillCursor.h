#pragma once

#include <QDateTime>
#include <QHash>
#include <QSettings>
#include <QString>

namespace tessaly {

// The persisted map of delivered screenshot files (path -> modification date), so that a
// restart of the source or of the program does not deliver the same files again. Stored in the
// settings under "SpotlightSource.backfillCursor" as UTF-8 JSON text: one object of path ->
// seconds since 2001-01-01 00:00:00 UTC. At most maxEntries, the latest dates kept.
class ScreenshotFolderBackfillCursor {
public:
    using Map = QHash<QString, QDateTime>;
    static constexpr int maxEntries = 5000;
    static constexpr auto key = "SpotlightSource.backfillCursor";

    explicit ScreenshotFolderBackfillCursor(QSettings &settings)
        : m_settings(settings)
    {
    }

    // Empty when nothing is stored or the blob does not decode.
    Map load() const;
    void save(const Map &map);

    // Where the cursor is stored, for a write from another thread.
    struct Location {
        QString fileName;
        QSettings::Format format = QSettings::NativeFormat;
    };
    Location location() const { return { m_settings.fileName(), m_settings.format() }; }
    // Stores an encoded cursor and writes it to disk, on the calling thread, through its own
    // settings object: a cursor of thousands of paths is too large to leave to the owner's
    // settings, whose deferred write would run on the owner's (the GUI) thread. Settings
    // objects of one file share their values within the process, so the owner reads it back.
    static void storeEncoded(const Location &location, const QByteArray &blob);
    void reset();

    // Keeps the maxEntries entries with the latest dates.
    static Map trimmed(Map map);
    static QByteArray encode(const Map &map);
    static Map decode(const QByteArray &blob);

private:
    QSettings &m_settings;
};

} // namespace tessaly
