#pragma once

#include <QObject>

namespace tessaly {

// Whether one screenshot's original is being downloaded for the user. A cell badge holds its
// screenshot's flag and follows only that flag, so a download of another screenshot never
// redraws it. Main thread.
class DownloadFlag : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isDownloading() const { return m_isDownloading; }
    // Emits isDownloadingChanged only when the value changes.
    void setDownloading(bool value);

Q_SIGNALS:
    void isDownloadingChanged(bool value);

private:
    bool m_isDownloading = false;
};

} // namespace tessaly
