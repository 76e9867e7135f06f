#pragma once

#include "Telemetry/BuildChannel.h"
#include "Telemetry/TelemetryAttachment.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

// The unsent problem report: the message, up to three images and, in tester builds, a contact
// e-mail. Sending hands it to telemetry, which answers whether a configured problem-report
// service took it; `answered` tells the sheet, which confirms only a report that was taken.
// Main thread only.
class FeedbackViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int maxAttachments = 3;

    using Submit = std::function<void(const QString &message, const std::optional<QString> &email,
        const QList<TelemetryAttachment> &attachments, std::function<void(bool accepted)> answered)>;
    struct Dependencies {
        BuildChannel channel = BuildChannel::appStore;
        // The address remembered from the last report ("" when none).
        QString rememberedEmail;
        std::function<void(const QString &)> rememberEmail;
        std::function<void(const QString &)> setContactEmail;
        Submit submit;

        // The program's: the settings file, the telemetry facade and the build's channel.
        static Dependencies program();
    };

    explicit FeedbackViewModel(Dependencies dependencies, QObject *parent = nullptr);

    QString message;
    QString email;

    bool showsEmailField() const { return m_showsEmailField; }
    bool didSubmit() const { return m_didSubmit; }
    bool canSubmit() const;
    const QList<TelemetryAttachment> &attachments() const { return m_attachments; }

    // Hands the report over once; nothing when it cannot be sent or was sent already.
    void submit();
    // Adds an encoded image as "bug-screenshot-<n>.png|jpg" (the smallest free n for that name);
    // nothing at three attachments.
    void addAttachment(const QByteArray &data, const QString &contentType);
    void removeAttachment(const TelemetryAttachment &attachment);

Q_SIGNALS:
    void attachmentsChanged();
    // Telemetry's answer to submit(): whether a configured service took the report.
    void answered(bool accepted);

private:
    Dependencies m_deps;
    bool m_showsEmailField;
    bool m_didSubmit = false;
    QList<TelemetryAttachment> m_attachments;
};

} // namespace tessaly
