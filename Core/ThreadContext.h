#pragma once

#include <QObject>

#include <memory>

namespace tessaly {

// A QObject that runs posted jobs on the thread it lives in. Jobs posted to it start in the
// order they were posted. A job still queued when its ThreadContext is destroyed is
// destroyed without running (its destructor can tell; see ThreadContext::Job).
class ThreadContext : public QObject {
public:
    class Job {
    public:
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    explicit ThreadContext(QObject *parent = nullptr);

    // Queues a job; it runs on this object's thread from its event loop, never inline.
    void post(std::unique_ptr<Job> job);

    template<class F>
    void post(F function)
    {
        post(makeJob(std::move(function)));
    }

    // Posts to one thread's context from any thread, and stays safe after that thread ended:
    // then post() destroys the job unrun and returns false.
    class Handle {
    public:
        Handle() = default;
        bool post(std::unique_ptr<Job> job) const;
        template<class F>
        bool post(F function) const
        {
            return post(makeJob(std::move(function)));
        }
        bool isValid() const;

        struct Anchor; // the thread's context while the thread lives

    private:
        friend class ThreadContext;
        explicit Handle(std::shared_ptr<Anchor> anchor)
            : m_anchor(std::move(anchor))
        {
        }
        std::shared_ptr<Anchor> m_anchor;
    };

    // The context object of the calling thread, made on first use and destroyed when the
    // thread ends. Continuations that must come back to "the thread that asked" post here.
    static ThreadContext *current();
    static Handle currentHandle();

    template<class F>
    static std::unique_ptr<Job> makeJob(F function)
    {
        struct FunctionJob final : Job {
            explicit FunctionJob(F f)
                : f(std::move(f))
            {
            }
            void run() override { f(); }
            F f;
        };
        return std::make_unique<FunctionJob>(std::move(function));
    }

protected:
    bool event(QEvent *event) override;
};

} // namespace tessaly
