#pragma once

#include "Platform/SingleInstance/SingleInstanceChannel.h"

#include <QList>

namespace tessaly {

// A single-instance channel for tests: the claim answers what the test set, forwarded argument
// lists are recorded, deliver() plays arguments that another copy sent.
class FakeSingleInstanceChannel : public SingleInstanceChannel {
    Q_OBJECT
public:
    explicit FakeSingleInstanceChannel(Claim claimResult = Claim::primary, QObject *parent = nullptr)
        : SingleInstanceChannel(parent)
        , claimResult(claimResult)
    {
    }

    QCoro::Task<Claim> claim() override { co_return claimResult; }
    QCoro::Task<bool> forward(QStringList arguments) override
    {
        forwarded.append(arguments);
        co_return forwardAccepted;
    }
    void deliver(const QStringList &arguments) { Q_EMIT argumentsReceived(arguments); }

    Claim claimResult;
    bool forwardAccepted = true;
    QList<QStringList> forwarded;
};

} // namespace tessaly
