/*
 * Finds the codes in a screenshot's thumbnail and lists them as buttons that open web addresses
 * and copy everything else. load() works in the thread pool and yields results in the form the
 * constructor takes, which builds one button per code. A click ends in activate(); a copy there
 * marks the payload in CopyFeedback, whose changed signal runs refreshRows() and so puts the check
 * mark on, and takes it off again when the mark is cleared.
 */
#include "tessaly/Detail/DetectedBarcodesSection.h"

#include "tessaly/Detail/SafeThumbnailBytes.h"

#include "Intelligence/VisionEngine.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Detail/CopyFeedback.h"
#include "tessaly/Detail/DetailClipboard.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tessaly {

namespace {

// Turns the worker's future into a task. The future is taken by value, so it lives in the
// coroutine frame until the result is there.
QCoro::Task<std::vector<BarcodeResult>> awaitCodes(QFuture<std::vector<BarcodeResult>> codes)
{
    co_return co_await codes;
}

} // namespace

DetectedBarcodesSection::DetectedBarcodesSection(
    std::vector<BarcodeResult> barcodes, Services services, QWidget *parent)
    : QWidget(parent)
    , m_barcodes(std::move(barcodes))
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.clock && m_services.pasteboard);
    m_copied = new CopyFeedback(*m_services.clock, true, this);
    connect(m_copied, &CopyFeedback::changed, this, &DetectedBarcodesSection::refreshRows);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *header = new QLabel(tr("QR & Barcodes"), this);
    header->setTextFormat(Qt::PlainText);
    header->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(header);
    auto *card = new QFrame(this);
    card->setFrameShape(QFrame::StyledPanel);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(4);
    for (int i = 0; i < int(m_barcodes.size()); ++i) {
        auto *row = new QToolButton(card);
        row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setMinimumHeight(44);
        row->setFocusPolicy(Qt::StrongFocus);
        // The button carries only its index, so m_barcodes and m_rows must keep the size and order
        // they have here.
        connect(row, &QToolButton::clicked, this, [this, i] { activate(i); });
        rows->addWidget(row);
        m_rows.push_back(row);
    }
    layout->addWidget(card);
    refreshRows();
}

QCoro::Task<std::vector<BarcodeResult>> DetectedBarcodesSection::load(
    std::shared_ptr<VisionEngine> engine, Screenshot screenshot)
{
    // Not a coroutine itself: the worker gets its own copy of the record, never a reference
    // into a coroutine frame. It shares the engine too: the program may go while the worker
    // still reads, and the engine must outlive it.
    return awaitCodes(QtConcurrent::run([engine = std::move(engine), screenshot = std::move(screenshot)] {
        const std::optional<QByteArray> bytes = safeThumbnailBytes(screenshot);
        // A thumbnail that cannot be had and one that cannot be decoded both end as an empty list,
        // so the caller sees no error, only no codes.
        if (!bytes)
            return std::vector<BarcodeResult> {};
        const std::optional<QImage> image = VisionEngine::decodeImage(*bytes);
        if (!image)
            return std::vector<BarcodeResult> {};
        return RedactionSafeScreenshotSnapshot(screenshot).safeBarcodes(engine->detectBarcodesNow(*image));
    }));
}

// Both the look of a row and the effect of a click ask this, so they agree. A mailto: payload
// parses as a URL but is no web address, so its row copies.
bool DetectedBarcodesSection::isLinkRow(const BarcodeResult &barcode)
{
    return DetailClipboard::opensOnClick(DetailClipboard::parsedURL(barcode.payload));
}

QString DetectedBarcodesSection::spokenKind(BarcodeResult::Symbology symbology)
{
    return symbology == BarcodeResult::Symbology::qr ? tr("QR code") : tr("barcode");
}

const std::optional<QString> &DetectedBarcodesSection::copiedPayload() const
{
    return m_copied->current();
}

void DetectedBarcodesSection::refreshRows()
{
    for (size_t i = 0; i < m_barcodes.size(); ++i) {
        const BarcodeResult &code = m_barcodes[i];
        QAbstractButton *row = m_rows[i];
        const bool link = isLinkRow(code);
        const QString kind = spokenKind(code.symbology);
        // Two lines at most; the payload is plain text (a button's text is never markup).
        QString shown = row->fontMetrics().elidedText(code.payload, Qt::ElideRight, 2 * 280);
        shown.replace(u'\n', u' ');
        // The mark is compared by payload, not by row, so two codes with equal payloads show it
        // together.
        const bool copied = !link && m_copied->isShown(code.payload);
        row->setText(copied ? shown + QStringLiteral("  ✓") : shown);
        row->setIcon(QIcon::fromTheme(code.symbology == BarcodeResult::Symbology::qr
                ? QStringLiteral("view-barcode-qr")
                : QStringLiteral("view-barcode")));
        row->setForegroundRole(link ? QPalette::Link : QPalette::ButtonText);
        // Passing both values in one arg() call fills them in at once; a payload that contains %1
        // or %2 itself is left as it is.
        row->setAccessibleName(link ? tr("Open %1 link: %2").arg(kind, code.payload)
                                    : tr("Copy %1 content: %2").arg(kind, code.payload));
        row->setToolTip(code.payload);
    }
}

void DetectedBarcodesSection::activate(int index)
{
    const BarcodeResult &code = m_barcodes[size_t(index)];
    if (isLinkRow(code)) {
        const QUrl url = DetailClipboard::parsedURL(code.payload);
        if (m_services.openURL)
            m_services.openURL(url);
        Q_EMIT opened(url);
        return;
    }
    DetailClipboard::copyText(*m_services.pasteboard, code.payload);
    // mark() emits changed at once, so the row already shows its check mark when copied() goes
    // out.
    m_copied->mark(code.payload);
    Q_EMIT copied(code.payload);
}

} // namespace tessaly
