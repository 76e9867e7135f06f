#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tessaly {

// Shows a file selected in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus, asked without waiting; when no file manager answers, the file's folder opens
// through xdg-open. Main thread.
class FileManagerReveal : public QObject {
    Q_OBJECT
public:
    // How the folder is opened when the bus call fails (xdg-open by default).
    using OpenFolder = std::function<void(const QString &folder)>;

    explicit FileManagerReveal(OpenFolder openFolder = {}, QObject *parent = nullptr);

    void reveal(const QString &path);

    static constexpr const char *service = "org.freedesktop.FileManager1";
    static constexpr const char *objectPath = "/org/freedesktop/FileManager1";

private:
    OpenFolder m_openFolder;
};

} // namespace tessaly
