#pragma once

#include <QImage>
#include <QMimeData>

namespace tessaly {

// The clipboard's copy of a capture: it offers "image/png" (and Qt's image type) at once and
// encodes only when something pastes, each time anew, until the capture's own PNG is handed over
// (keepEncoded): from then on it holds those bytes alone, and the picture, which is the grab's
// shared memory, a full screen of it, is let go. Main thread.
class LazyClipboardImage : public QMimeData {
    Q_OBJECT
public:
    explicit LazyClipboardImage(QImage image);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // The picture, while it is held (before keepEncoded()).
    const QImage &image() const { return m_image; }
    // Keeps `png` (the same picture, encoded) instead of the picture.
    void keepEncoded(QByteArray png);
    // How many times the PNG bytes were made (tests).
    int renderCount() const { return m_renders; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage m_image;
    QByteArray m_png;
    mutable int m_renders = 0;
};

} // namespace tessaly
