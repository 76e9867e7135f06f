/*
 * Builds the problem report dialog around a FeedbackViewModel. The fields write the message and
 * email into the model, and picked or dropped images are encoded on workers before they are added
 * to it. The model's attachmentsChanged signal rebuilds the thumbnail strip, while the Send button
 * is refreshed after text edits and after a submit. The dialog closes once the model says it has
 * submitted, so the later answer is shown through a callback wrapped around the submit dependency,
 * not by the dialog.
 */
#include "tessaly/Diagnostics/FeedbackView.h"

#include "tessaly/Diagnostics/FeedbackImage.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/UIKit/AppSectionHeader.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// In logical pixels; thumbnail() multiplies it by the screen's pixel ratio.
constexpr QSize thumbnailSize { 60, 44 };

// The add button also takes image files dropped on it.
class DropButton : public QPushButton {
public:
    // Called with at least one local path; a drop without local files does not reach it.
    std::function<void(QStringList)> onFiles;
    using QPushButton::QPushButton;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // The drag is accepted for URLs of any kind; dropEvent then picks out the local files.
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        QStringList paths;
        for (const QUrl &url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
        event->acceptProposedAction();
        if (onFiles && !paths.isEmpty())
            onFiles(paths);
    }
};

QLabel *footer(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The attachment's picture filling a 60 x 44 frame, cropped, with rounded corners; a faint fill
// when it cannot be decoded.
QPixmap thumbnail(const QByteArray &data, qreal dpr)
{
    // Everything is drawn in device pixels, so a ratio of 2 gives a 120 x 88 pixmap and a corner
    // radius of 12. The ratio is set on the pixmap only after painting; set earlier, it would
    // scale the drawing a second time.
    const QSize pixels = thumbnailSize * dpr;
    QPixmap pixmap(pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), 6 * dpr, 6 * dpr);
    painter.setClipPath(clip);
    QImage image;
    if (image.loadFromData(data)) {
        // The image is scaled until it covers the frame, then cropped around its centre. At ratio
        // 1, a 200 x 100 picture becomes 88 x 44, and (88 - 60) / 2 = 14 pixels are cut from each
        // side.
        const QImage filled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint(0, 0), filled,
            QRect((filled.width() - pixels.width()) / 2, (filled.height() - pixels.height()) / 2,
                pixels.width(), pixels.height()));
    } else {
        QColor faint = QPalette().color(QPalette::WindowText);
        faint.setAlphaF(0.06);
        painter.fillPath(clip, faint);
    }
    painter.end();
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

void showOutcomeToast(bool accepted)
{
    ToastHUD::shared().show(
        accepted ? ToastKind::reportSent() : ToastKind::failed(FeedbackView::notSentMessage()));
}

} // namespace

QString FeedbackView::notSentMessage()
{
    return tr("The report was not sent: diagnostics are off or no report service is set up in this build.");
}

FeedbackView::FeedbackView(
    FeedbackViewModel::Dependencies dependencies, QWidget *parent, ShowOutcome showOutcome)
    : QDialog(parent)
{
    // The toast does not depend on the sheet, which is gone by the time telemetry answers.
    ShowOutcome outcome = showOutcome ? std::move(showOutcome) : ShowOutcome(showOutcomeToast);
    // The wrapper has to be in place before the dependencies move into the model. It captures the
    // earlier function by value, so it calls that one and not itself. An empty submit stays empty.
    if (auto submit = dependencies.submit) {
        dependencies.submit
            = [submit, outcome](const QString &message, const std::optional<QString> &email,
                  const QList<TelemetryAttachment> &attachments, std::function<void(bool)> answered) {
                  submit(message, email, attachments, [outcome, answered](bool accepted) {
                      // The outcome is shown first and does not rely on the model's own callback,
                      // which may be empty.
                      outcome(accepted);
                      if (answered)
                          answered(accepted);
                  });
              };
    }
    // Must exist before buildSections, which reads the email settings and the attachment limit
    // text and connects the fields to the model.
    m_model = new FeedbackViewModel(std::move(dependencies), this);
    setWindowTitle(tr("Report a Problem"));
    setAccessibleName(tr("Report a Problem"));

    auto *layout = new QVBoxLayout(this);
    buildSections(layout);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_send = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    m_send->setDefault(true);
    m_send->setAccessibleName(tr("Send report"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::send);
    layout->addWidget(buttons);
    // The message box takes a plain Return as a new line, so this gives a way to send while typing
    // there.
    auto *sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(sendShortcut, &QShortcut::activated, this, &FeedbackView::send);

    connect(m_model, &FeedbackViewModel::attachmentsChanged, this, &FeedbackView::refreshAttachments);
    // The signal reports only later changes, so the strip, the add button and the Send button get
    // their first state here.
    refreshAttachments();
    refreshSendButton();
    m_message->setFocus();
}

void FeedbackView::buildSections(QBoxLayout *layout)
{
    layout->addWidget(new AppSectionHeader(tr("Message")));
    m_message = new QPlainTextEdit;
    m_message->setPlaceholderText(tr("What went wrong?"));
    m_message->setAccessibleName(tr("Message"));
    // Tab moves on to the next control instead of typing a tab character, which keeps the dialog
    // usable by keyboard.
    m_message->setTabChangesFocus(true);
    // The box grows between five and ten lines of text plus 12 pixels: 92 to 172 at a line spacing
    // of 16.
    const int line = m_message->fontMetrics().lineSpacing();
    m_message->setMinimumHeight(5 * line + 12);
    m_message->setMaximumHeight(10 * line + 12);
    // The handler also uses m_send, which the constructor creates after this method, so no text
    // may be set on the box before then.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        m_model->message = m_message->toPlainText();
        refreshSendButton();
    });
    layout->addWidget(m_message);
    layout->addWidget(footer(tr("Automatic diagnostics never include library screenshots or recognized text. "
                                "Images you choose to attach to feedback are sent as-is.")));
    layout->addWidget(footer(tr("Sent through Tessaly's diagnostics channel.")));

    layout->addWidget(new AppSectionHeader(tr("Screenshots")));
    m_strip = new QWidget;
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(16, 8, 16, 8);
    m_stripLayout->setSpacing(12);
    layout->addWidget(m_strip);
    auto *add = new DropButton(QIcon::fromTheme(QStringLiteral("image-x-generic")), QString());
    add->setAcceptDrops(true);
    // The task is not awaited here; takeFiles carries on by itself and checks whether the dialog
    // still exists.
    add->onFiles = [this](QStringList paths) { [[maybe_unused]] auto taking = takeFiles(std::move(paths)); };
    connect(add, &QPushButton::clicked, this, &FeedbackView::pickFiles);
    m_add = add;
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    layout->addWidget(footer(tr("Screenshots you attach here are sent as you see them, up to %1.")
                                 .arg(FeedbackViewModel::maxAttachments)));

    // The email field has to stay the last section, because this return skips everything below it
    // and leaves m_email without a widget.
    if (!m_model->showsEmailField())
        return;
    // Filled from the model before the connection is made, so the initial text is not written
    // back.
    m_email = new QLineEdit(m_model->email);
    m_email->setPlaceholderText(tr("Email (optional)"));
    m_email->setAccessibleName(tr("Email (optional)"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) { m_model->email = text; });
    layout->addWidget(m_email);
    layout->addWidget(
        footer(tr("Adding your email links this report — and any future crash or diagnostics from "
                  "this install — to you, so we can follow up and ask for details. Without it, this "
                  "install stays anonymous to us. Only shown in debug and TestFlight builds.")));
}

void FeedbackView::pickFiles()
{
    auto *picker = new QFileDialog(this, tr("Add a Screenshot"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::ExistingFiles);
    picker->setNameFilter(tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"));
    connect(picker, &QFileDialog::filesSelected, this,
        [this](const QStringList &paths) { [[maybe_unused]] auto taking = takeFiles(paths); });
    // Returns at once; the selection arrives through filesSelected, and the picker deletes itself
    // when it closes.
    picker->open();
}

// The paths are taken by value because a coroutine keeps its own copy of such parameters; a
// reference could dangle after the first co_await.
QCoro::Task<> FeedbackView::takeFiles(QStringList paths)
{
    // The dialog can be closed and deleted while an encoding is awaited, so its members may be
    // used after a co_await only once this pointer has been checked.
    QPointer<FeedbackView> self(this);
    // Encoded concurrently; each is attached as it finishes.
    std::vector<QFuture<std::optional<FeedbackImage>>> encodings;
    for (const QString &path : std::as_const(paths)) {
        if (m_model->attachments().size() >= FeedbackViewModel::maxAttachments)
            break;
        // The work captures just the path and no part of the dialog, so it can finish after the
        // dialog is gone.
        encodings.push_back(
            runDetached(TaskPriority::userInitiated, [path]() -> std::optional<FeedbackImage> {
                const auto image = FeedbackImage::read(path);
                return image ? FeedbackImage::encode(*image) : std::nullopt;
            }));
    }
    // Awaited in the order the files were given, so the images of one call are attached in that
    // order whichever finishes first.
    for (auto &encoding : encodings) {
        const std::optional<FeedbackImage> encoded = co_await encoding;
        if (!self)
            co_return;
        // A file that could not be read, or an image that could not be made to fit, is left out
        // and the rest go on.
        if (encoded)
            m_model->addAttachment(encoded->data, encoded->contentType);
    }
}

// The shortcut gets here even while the button is disabled, so the dialog closes only if the model
// reports that it submitted; otherwise it stays open with its contents.
void FeedbackView::send()
{
    m_model->submit();
    refreshSendButton();
    if (m_model->didSubmit())
        accept();
}

void FeedbackView::refreshAttachments()
{
    // The strip is rebuilt from nothing each time. takeAt releases only the layout item, so the
    // cell widget is deleted separately; the stretch at the end has no widget, and deleting null
    // does nothing.
    while (QLayoutItem *item = m_stripLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<TelemetryAttachment> attachments = m_model->attachments();
    for (const TelemetryAttachment &attachment : attachments) {
        auto *cell = new QWidget;
        cell->setFixedSize(thumbnailSize);
        auto *picture = new QLabel(cell);
        picture->setPixmap(thumbnail(attachment.data, devicePixelRatioF()));
        picture->setGeometry(QRect(QPoint(0, 0), thumbnailSize));
        auto *remove = new QToolButton(cell);
        remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
        // Shown in place of the icon when the theme has none by that name.
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setAccessibleName(tr("Remove screenshot"));
        remove->setToolTip(tr("Remove screenshot"));
        // A 22 pixel square in the top right corner, starting at x = 60 - 22 = 38.
        remove->setGeometry(thumbnailSize.width() - 22, 0, 22, 22);
        // The attachment is captured by value, since the loop's list no longer exists when the
        // button is clicked.
        connect(remove, &QToolButton::clicked, this,
            [this, attachment] { m_model->removeAttachment(attachment); });
        m_stripLayout->addWidget(cell);
    }
    // Takes up the spare width, so the cells stay together at the leading edge.
    m_stripLayout->addStretch();
    m_strip->setVisible(!attachments.isEmpty());
    // A full report hides the button, which also ends dropping files until an attachment is
    // removed.
    m_add->setVisible(attachments.size() < FeedbackViewModel::maxAttachments);
    m_add->setText(attachments.isEmpty() ? tr("Add a Screenshot") : tr("Add Another Screenshot"));
    m_add->setAccessibleName(m_add->text());
}

void FeedbackView::refreshSendButton()
{
    // Stays disabled after a submit, so the button cannot send the same report twice.
    m_send->setEnabled(m_model->canSubmit() && !m_model->didSubmit());
}

// Opens the dialog without blocking. It deletes itself on closing, so a caller that keeps the
// returned pointer must not use it after that or delete it again.
FeedbackView *openProblemReport(QWidget *parent)
{
    auto *view = new FeedbackView(FeedbackViewModel::Dependencies::program(), parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    return view;
}

} // namespace tessaly
