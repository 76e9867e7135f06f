#pragma once

#include <QImage>
#include <QMimeData>

namespace tessaly {

// The clipboard's copy of a capture: it offers "image/png" (and Qt's image type) at once and
// encodes only when something pastes, each time anew. Main thread.
class LazyClipboardImage : public QMimeData {
    Q_OBJECT
public:
    explicit LazyClipboardImage(QImage image);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    const QImage &image() const { return m_image; }
    // How many times the PNG bytes were made (tests).
    int renderCount() const { return m_renders; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage m_image;
    mutable int m_renders = 0;
};

} // namespace tessaly
