#include "Platform/Cloud/Postgres/PostgresKeyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <QCoro/QCoroFuture>

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace tessaly {

namespace {

struct KeyringOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QByteArray data;
};

// The one thread every keyring job of this process runs on (see the header), made on first use
// and stopped as the application object goes.
std::mutex g_keyringMutex;
QThread *g_keyringThread = nullptr;
QObject *g_keyringContext = nullptr;

void stopKeyringThread()
{
    std::lock_guard lock(g_keyringMutex);
    if (!g_keyringThread)
        return;
    // A job still waiting for the keyring (an unlock prompt nobody answers) is left behind: its
    // callback can never run once the loop is gone.
    g_keyringThread->quit();
    g_keyringThread->wait();
    delete g_keyringThread;
    g_keyringThread = nullptr;
    g_keyringContext = nullptr;
}

QObject *keyringContext()
{
    std::lock_guard lock(g_keyringMutex);
    if (!g_keyringContext) {
        g_keyringThread = new QThread;
        g_keyringThread->setObjectName(QStringLiteral("Keyring"));
        g_keyringContext = new QObject;
        g_keyringContext->moveToThread(g_keyringThread);
        QObject::connect(g_keyringThread, &QThread::finished, g_keyringContext, &QObject::deleteLater);
        g_keyringThread->start();
        if (QCoreApplication::instance())
            qAddPostRoutine(stopKeyringThread);
    }
    return g_keyringContext;
}

// Makes a job on the keyring thread, starts it there and hands its outcome to done (on that
// thread).
void startJob(std::function<QKeychain::Job *()> make, std::function<void(KeyringOutcome)> done)
{
    QMetaObject::invokeMethod(
        keyringContext(),
        [make = std::move(make), done = std::move(done)] {
            QKeychain::Job *job = make();
            job->setAutoDelete(true);
            // Never a plain-text file in the settings instead of the keyring.
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *finished) {
                KeyringOutcome outcome { finished->error(), finished->errorString(), {} };
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    outcome.data = read->binaryData();
                done(std::move(outcome));
            });
            job->start();
        },
        Qt::QueuedConnection);
}

// Why the keyring gave nothing, in words for "Sync is off: …". libsecret's own text names
// neither the password nor the key's values.
QString failureText(const KeyringOutcome &outcome, bool writing)
{
    switch (outcome.error) {
    case QKeychain::EntryNotFound:
        return QStringLiteral("the server asks for a password, and neither libpq's passfile nor the "
                              "desktop keyring holds one for it (or the keyring is locked)");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("the desktop keyring is locked or refused access");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no desktop keyring (Secret Service) is running");
    default:
        break;
    }
    const QString detail = outcome.errorText.isEmpty() ? QStringLiteral("no reason given") : outcome.errorText;
    return (writing ? QStringLiteral("the desktop keyring cannot store the password: ")
                    : QStringLiteral("the desktop keyring cannot be read: "))
        + detail;
}

} // namespace

QString PostgresKeyring::keyFor(const PostgresSettings &settings)
{
    if (!settings.service.isEmpty())
        return QStringLiteral("cloud.postgres/service:%1").arg(settings.service);
    if (settings.host.isEmpty())
        return {};
    // libpq's own default port when none is set.
    const int port = settings.port > 0 ? settings.port : 5432;
    return QStringLiteral("cloud.postgres/%1@%2:%3/%4")
        .arg(settings.user, settings.host)
        .arg(port)
        .arg(settings.database);
}

CloudResult<QByteArray> PostgresKeyring::readPassword(
    const QString &key, std::chrono::milliseconds limit, const std::atomic<bool> *stop)
{
    auto promise = std::make_shared<std::promise<KeyringOutcome>>();
    std::future<KeyringOutcome> answer = promise->get_future();
    startJob(
        [key] {
            auto *job = new QKeychain::ReadPasswordJob(service());
            job->setKey(key);
            return job;
        },
        [promise](KeyringOutcome outcome) { promise->set_value(std::move(outcome)); });
    // The keyring may wait for the user to unlock it: up to the limit, and never past a stop.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stop && stop->load())
            return CloudError::make(CloudErrorCode::operationCancelled, QStringLiteral("cancelled"));
        if (std::chrono::steady_clock::now() >= deadline)
            return CloudError::make(CloudErrorCode::notAuthenticated,
                QStringLiteral("the desktop keyring did not answer (it may be waiting to be unlocked)"));
    }
    const KeyringOutcome outcome = answer.get();
    if (outcome.error == QKeychain::NoError && !outcome.data.isEmpty())
        return outcome.data;
    KeyringOutcome missing = outcome;
    if (outcome.error == QKeychain::NoError)
        missing.error = QKeychain::EntryNotFound;
    return CloudError::make(CloudErrorCode::notAuthenticated, failureText(missing, false));
}

QCoro::Task<CloudResult<void>> PostgresKeyring::storePassword(QString key, QByteArray password)
{
    if (key.isEmpty())
        co_return CloudError::make(CloudErrorCode::badContainer, QStringLiteral("no server is configured"));
    if (password.isEmpty())
        co_return CloudError::make(CloudErrorCode::invalidArguments, QStringLiteral("the password is empty"));
    auto promise = std::make_shared<QPromise<KeyringOutcome>>();
    QFuture<KeyringOutcome> answer = promise->future();
    promise->start();
    startJob(
        [key, password] {
            auto *job = new QKeychain::WritePasswordJob(service());
            job->setKey(key);
            job->setTextData(QString::fromUtf8(password));
            return job;
        },
        [promise](KeyringOutcome outcome) {
            promise->addResult(std::move(outcome));
            promise->finish();
        });
    const KeyringOutcome outcome = co_await answer;
    if (outcome.error == QKeychain::NoError)
        co_return CloudResult<void>();
    co_return CloudError::make(CloudErrorCode::notAuthenticated, failureText(outcome, true));
}

} // namespace tessaly
