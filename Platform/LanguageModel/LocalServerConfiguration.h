#pragma once

#include <QSettings>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tessaly {

// Where the user's own language-model server listens: an endpoint that speaks the
// chat-completions JSON format of local model servers, the model to ask, and how long one request
// may take in all. Nothing is set by default, so nothing is sent anywhere until the
// user sets it; text goes over plain http only to this machine.
struct LocalServerConfiguration {
    // Settings keys.
    static inline const QString urlKey = QStringLiteral("languageModel.serverURL");
    static inline const QString modelKey = QStringLiteral("languageModel.modelName");
    static inline const QString timeoutKey = QStringLiteral("languageModel.timeoutSeconds");
    static inline const QString imagesKey = QStringLiteral("languageModel.acceptsImages");
    static constexpr std::chrono::seconds defaultTimeout { 60 };

    // The full chat-completions address, e.g. http://127.0.0.1:8080/v1/chat/completions.
    QUrl endpoint;
    QString modelName;
    std::chrono::milliseconds timeout = defaultTimeout;
    // Whether the model reads images sent with a prompt.
    bool acceptsImages = false;

    // The configuration in the settings, or absent when no server address is set.
    static std::optional<LocalServerConfiguration> fromSettings(const QSettings &settings);
    // Why this configuration must not be used, for the log and the user; absent when it may.
    std::optional<QString> refusal() const;
    // localhost and the loopback addresses (127.0.0.0/8, ::1).
    static bool isLoopbackHost(const QString &host);
};

} // namespace tessaly
