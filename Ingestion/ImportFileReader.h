#pragma once

#include "Ingestion/IngestedScreenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tessaly {

// Turns one file the user chose (opened or dropped) into an IngestedScreenshot: its bytes
// unchanged (at most FileFacts::maxImageBytes), its pixel size from the header, the date it
// was taken (ImportedImageDate) and the identifier "file:<UUID>". Nothing for a folder, a missing or
// unreadable file, a file that is no image, an image of no pixels, or one cut short. The read
// runs on the thread pool.
class ImportFileReader {
public:
    static QCoro::Task<std::optional<IngestedScreenshot>> read(QString path, QDateTime now);
    // The same, blocking (any thread).
    static std::optional<IngestedScreenshot> readNow(const QString &path, const QDateTime &now);
};

} // namespace tessaly
