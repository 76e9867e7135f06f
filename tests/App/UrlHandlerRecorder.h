#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace tessaly::test {

// Takes the desktop's opening of addresses of one scheme for as long as it lives, and records
// them instead of starting a browser.
class UrlHandlerRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlHandlerRecorder(const QString &scheme)
        : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~UrlHandlerRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    const QString m_scheme;
};

} // namespace tessaly::test
