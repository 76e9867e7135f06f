/*
 * Plays back scripted answers and keeps a record of what was asked. The model and its sessions
 * share one State through a shared_ptr, so a session can still record and answer after the model
 * is destroyed. A request is first noted under its session's serial, then takes the front step of
 * the one script common to all sessions; finish() turns a step's failure into an exception once
 * its content has been dealt with. One mutex guards the State, and tests should enqueue steps
 * before the requests that use them.
 */
#include "Platform/LanguageModel/FakeLanguageModel.h"

#include "Core/CancellationToken.h"

#include <deque>

namespace tessaly {

struct FakeLanguageModel::State {
    mutable std::mutex mutex;
    LanguageModelAvailability availability = LanguageModelAvailability::available();
    std::optional<int> contextSize;
    bool acceptsImages = false;
    std::deque<Step> script;
    std::vector<SessionRecord> sessions;
    int availabilityQueries = 0;

    Step nextStep()
    {
        // Takes the mutex itself, which is not recursive, so callers must not already hold it. An
        // empty script yields a failure step instead of blocking or throwing here.
        std::lock_guard lock(mutex);
        if (script.empty())
            return Step::failure(LanguageModelError(
                LanguageModelError::Kind::failed, QStringLiteral("the script has no answer left")));
        Step step = std::move(script.front());
        script.pop_front();
        return step;
    }
    // The caller must hold the mutex, and the reference is good only while it does, since a new
    // session may reallocate the vector. Serial 1 is index 0.
    SessionRecord &record(int serial) { return sessions.at(size_t(serial - 1)); }
};

namespace {

// Cancellation is tested first, so it wins when a step has both set; with neither, this returns
// normally.
void finish(const FakeLanguageModel::Step &step)
{
    if (step.cancelled)
        throw CancellationError();
    if (step.error)
        throw *step.error;
}

class FakeStream final : public LanguageModelResponseStream {
public:
    explicit FakeStream(FakeLanguageModel::Step step)
        : m_step(std::move(step))
    {
    }
    QCoro::Task<std::optional<QJsonObject>> next() override
    {
        // Snapshots come before the ending: with two of them, the calls give the first, the
        // second, then the error or the absent value. Further calls repeat that ending, as m_next
        // stays at the size.
        if (m_next < m_step.snapshots.size())
            co_return m_step.snapshots[m_next++];
        finish(m_step);
        co_return std::nullopt;
    }

private:
    FakeLanguageModel::Step m_step;
    size_t m_next = 0;
};

class FakeSession final : public LanguageModelSession {
public:
    FakeSession(std::shared_ptr<FakeLanguageModel::State> state, int serial)
        : m_state(std::move(state))
        , m_serial(serial)
    {
    }
    ~FakeSession() override
    {
        std::lock_guard lock(m_state->mutex);
        // The record stays in the list with its requests; only the flag changes, which is what
        // liveSessions() counts.
        m_state->record(m_serial).alive = false;
    }

    int serial() const { return m_serial; }

    void prewarm(const std::optional<QString> &promptPrefix) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->record(m_serial).prewarms.push_back(promptPrefix);
    }
    QCoro::Task<QJsonObject> respond(LanguageModelRequest request) override
    {
        // Noted before the step is taken, so a request that fails or is cancelled is recorded too.
        note(request);
        const FakeLanguageModel::Step step = m_state->nextStep();
        finish(step);
        co_return step.snapshots.empty() ? QJsonObject() : step.snapshots.back();
    }
    std::unique_ptr<LanguageModelResponseStream> streamResponse(LanguageModelRequest request) override
    {
        note(request);
        // The step is taken when the stream is made, not at its first read, so the script follows
        // the order of the calls even if streams are read later. Its error surfaces from next().
        return std::make_unique<FakeStream>(m_state->nextStep());
    }

private:
    void note(const LanguageModelRequest &request)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->record(m_serial).requests.push_back(request);
    }

    std::shared_ptr<FakeLanguageModel::State> m_state;
    int m_serial;
};

} // namespace

FakeLanguageModel::Step FakeLanguageModel::Step::text(const QString &property, const QString &value)
{
    return content(QJsonObject { { property, value } });
}

LanguageModelError FakeLanguageModel::error(LanguageModelError::Kind kind)
{
    using Kind = LanguageModelError::Kind;
    // This kind carries a raw answer and an underlying error, and its cause chain stays empty.
    if (kind == Kind::parsingFailed)
        return LanguageModelError::parsing(QStringLiteral("{\"slug\": 42}"), QStringLiteral("typeMismatch"));
    // The first code follows the kind, shifted by one so that none is 0: guardrailViolation (0)
    // gives 1, rateLimited (3) gives 4.
    const std::vector<LanguageModelError::Cause> causes {
        { QStringLiteral("tessaly.fakeLanguageModel"), int(kind) + 1 },
        { QStringLiteral("tessaly.fakeTransport"), 7 },
    };
    return LanguageModelError(kind, QStringLiteral("scripted failure"), causes);
}

FakeLanguageModel::FakeLanguageModel()
    : m_state(std::make_shared<State>())
{
}

FakeLanguageModel::~FakeLanguageModel() = default;

void FakeLanguageModel::setAvailability(LanguageModelAvailability availability)
{
    std::lock_guard lock(m_state->mutex);
    m_state->availability = availability;
}

void FakeLanguageModel::setContextSize(std::optional<int> size)
{
    std::lock_guard lock(m_state->mutex);
    m_state->contextSize = size;
}

void FakeLanguageModel::setAcceptsImages(bool accepts)
{
    std::lock_guard lock(m_state->mutex);
    m_state->acceptsImages = accepts;
}

bool FakeLanguageModel::acceptsImages() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->acceptsImages;
}

void FakeLanguageModel::enqueue(Step step)
{
    std::lock_guard lock(m_state->mutex);
    m_state->script.push_back(std::move(step));
}

int FakeLanguageModel::availabilityQueries() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->availabilityQueries;
}

std::vector<FakeLanguageModel::SessionRecord> FakeLanguageModel::sessions() const
{
    std::lock_guard lock(m_state->mutex);
    // A copy, so the caller can inspect it without the lock while sessions go on recording.
    return m_state->sessions;
}

int FakeLanguageModel::liveSessions() const
{
    std::lock_guard lock(m_state->mutex);
    int live = 0;
    for (const SessionRecord &record : m_state->sessions)
        live += record.alive ? 1 : 0;
    return live;
}

int FakeLanguageModel::serialOf(const LanguageModelSession &session)
{
    const auto *fake = dynamic_cast<const FakeSession *>(&session);
    return fake ? fake->serial() : 0;
}

LanguageModelAvailability FakeLanguageModel::availability()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->availabilityQueries;
    return m_state->availability;
}

std::optional<int> FakeLanguageModel::contextSize() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->contextSize;
}

std::unique_ptr<LanguageModelSession> FakeLanguageModel::makeSession(
    const LanguageModelSessionOptions &options)
{
    std::lock_guard lock(m_state->mutex);
    // Records are never removed, so the size plus one is a fresh serial and record() can use it as
    // a position: with two sessions made, the third gets serial 3 at index 2.
    const int serial = int(m_state->sessions.size()) + 1;
    m_state->sessions.push_back(SessionRecord { serial, options, {}, {}, true });
    return std::make_unique<FakeSession>(m_state, serial);
}

} // namespace tessaly
