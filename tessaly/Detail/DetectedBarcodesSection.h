#pragma once

#include "Core/Clock.h"
#include "VisionTypes/BarcodeResult.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;

namespace tessaly {

class CopyFeedback;
class Pasteboard;
class VisionEngine;

// The QR codes and barcodes of one screenshot, one row each with the decoded payload. A web
// address opens on click; every other payload (other schemes included: a code can say anything)
// is copied, with a check mark for 1.5 s.
class DetectedBarcodesSection : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Clock *clock = nullptr;
        Pasteboard *pasteboard = nullptr;
        std::function<void(const QUrl &)> openURL;
    };

    DetectedBarcodesSection(
        std::vector<BarcodeResult> barcodes, Services services, QWidget *parent = nullptr);

    // The codes of a screenshot as the user sees it: read from its thumbnail with its strokes
    // drawn in, so nothing under a redaction is decoded; none when the annotations cannot be
    // read or the thumbnail is missing. The file is read and decoded off the calling thread.
    static QCoro::Task<std::vector<BarcodeResult>> load(std::shared_ptr<VisionEngine> engine, Screenshot screenshot);

    static bool isLinkRow(const BarcodeResult &barcode);
    // "QR code" for QR, "barcode" for every other symbology.
    static QString spokenKind(BarcodeResult::Symbology symbology);

    void activate(int index);
    QAbstractButton *rowButton(int index) const { return m_rows[size_t(index)]; }
    const std::optional<QString> &copiedPayload() const;

Q_SIGNALS:
    void copied(const QString &payload);
    void opened(const QUrl &url);

private:
    void refreshRows();

    std::vector<BarcodeResult> m_barcodes;
    Services m_services;
    CopyFeedback *m_copied = nullptr;
    std::vector<QAbstractButton *> m_rows;
};

} // namespace tessaly
