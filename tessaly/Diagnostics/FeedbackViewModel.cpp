/*
 * Holds an unsent problem report and hands it over once through the functions in Dependencies;
 * program() binds these to the settings and telemetry. The text fields and the attachment list are
 * the shared state until submit() passes them on, and the answer comes back later as the answered
 * signal.
 */
#include "tessaly/Diagnostics/FeedbackViewModel.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"

#include <QPointer>

namespace tessaly {

FeedbackViewModel::Dependencies FeedbackViewModel::Dependencies::program()
{
    Dependencies deps;
    deps.channel = currentBuildChannel();
    deps.rememberedEmail = AppSettings::shared().feedbackContactEmail();
    deps.rememberEmail = [](const QString &email) { AppSettings::shared().setFeedbackContactEmail(email); };
    deps.setContactEmail = [](const QString &email) { TelemetryService::setContactEmail(email); };
    deps.submit = [](const QString &message, const std::optional<QString> &email,
                      const QList<TelemetryAttachment> &attachments, std::function<void(bool)> answered) {
        TelemetryService::submitFeedback(message, email, attachments, std::move(answered));
    };
    return deps;
}

FeedbackViewModel::FeedbackViewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_showsEmailField(m_deps.channel != BuildChannel::appStore)
{
    // Where the field is not shown the address starts empty, so a remembered one is not loaded
    // that the user could neither see nor clear.
    if (m_showsEmailField)
        email = m_deps.rememberedEmail;
}

bool FeedbackViewModel::canSubmit() const
{
    return !message.trimmed().isEmpty();
}

void FeedbackViewModel::submit()
{
    if (!canSubmit() || m_didSubmit)
        return;
    const QString trimmedEmail = email.trimmed();
    if (m_showsEmailField && m_deps.rememberEmail)
        m_deps.rememberEmail(trimmedEmail); // an emptied field forgets the address
    // Set before the hand-over, so another submit() stops at the guard above even while the answer
    // is pending. Nothing resets it, not even a false answer.
    m_didSubmit = true;
    // The answer can outlive the model; the pointer is then null and the answer is dropped.
    QPointer<FeedbackViewModel> self(this);
    // The message goes as typed, spaces included.
    if (m_deps.submit)
        m_deps.submit(message, trimmedEmail, m_attachments, [self](bool accepted) {
            if (self)
                Q_EMIT self->answered(accepted);
        });
    if (!trimmedEmail.isEmpty() && m_deps.setContactEmail)
        m_deps.setContactEmail(trimmedEmail);
}

void FeedbackViewModel::addAttachment(const QByteArray &data, const QString &contentType)
{
    if (m_attachments.size() >= maxAttachments)
        return;
    const QString extension = contentType == u"image/png" ? QStringLiteral("png") : QStringLiteral("jpg");
    const auto taken = [&](const QString &name) {
        return std::any_of(m_attachments.cbegin(), m_attachments.cend(),
            [&](const TelemetryAttachment &attachment) { return attachment.filename == name; });
    };
    // The extension is part of the compared name: with bug-screenshot-1.png and
    // bug-screenshot-3.png attached, a new PNG gets number 2 but a JPEG gets number 1.
    QString name;
    for (int n = 1;; ++n) {
        name = QStringLiteral("bug-screenshot-%1.%2").arg(n).arg(extension);
        if (!taken(name))
            break;
    }
    m_attachments.append(TelemetryAttachment { data, name, contentType });
    Q_EMIT attachmentsChanged();
}

void FeedbackViewModel::removeAttachment(const TelemetryAttachment &attachment)
{
    if (m_attachments.removeAll(attachment) > 0)
        Q_EMIT attachmentsChanged();
}

} // namespace tessaly
