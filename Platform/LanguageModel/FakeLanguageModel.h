#pragma once

#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LanguageModel/LanguageModelError.h"

#include <QJsonObject>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tessaly {

// A language model for tests: it answers from a script, one step per request in order, and
// records every session, prewarm and request it saw. Never wired into the application.
class FakeLanguageModel final : public LanguageModel {
public:
    // One scripted answer. respond() gives the last snapshot (an empty object when there is
    // none); a stream gives every snapshot in turn. Then, when set, the request fails with the
    // error, or with a cancellation.
    struct Step {
        std::vector<QJsonObject> snapshots;
        std::optional<LanguageModelError> error;
        bool cancelled = false;

        static Step content(QJsonObject object) { return { { std::move(object) }, std::nullopt, false }; }
        static Step text(const QString &property, const QString &value);
        static Step failure(LanguageModelError error) { return { {}, std::move(error), false }; }
        static Step cancellation() { return { {}, std::nullopt, true }; }
        static Step stream(
            std::vector<QJsonObject> snapshots, std::optional<LanguageModelError> error = std::nullopt)
        {
            return { std::move(snapshots), std::move(error), false };
        }
    };

    struct SessionRecord {
        int serial = 0;
        LanguageModelSessionOptions options;
        std::vector<std::optional<QString>> prewarms;
        std::vector<LanguageModelRequest> requests;
        bool alive = true;
    };

    // A representative error of each kind, with a two-link cause chain.
    static LanguageModelError error(LanguageModelError::Kind kind);

    FakeLanguageModel();
    ~FakeLanguageModel() override;

    void setAvailability(LanguageModelAvailability availability);
    void setContextSize(std::optional<int> size);
    void setAcceptsImages(bool accepts);
    void enqueue(Step step);

    int availabilityQueries() const;
    std::vector<SessionRecord> sessions() const;
    int liveSessions() const;
    // The serial of a session this model made (1, 2, ...), or 0 for any other session.
    static int serialOf(const LanguageModelSession &session);

    LanguageModelAvailability availability() override;
    std::optional<int> contextSize() const override;
    bool acceptsImages() const override;
    std::unique_ptr<LanguageModelSession> makeSession(const LanguageModelSessionOptions &options) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tessaly
