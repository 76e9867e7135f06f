#include "tessaly/Export/DataExportModel.h"

#include <QPointer>

namespace tessaly {

namespace {

QCoro::Task<> runExport(
    QPointer<DataExportModel> model, DataExportModel::Inputs inputs, CancellationToken cancellation)
{
    auto publish = [model](const DataExportModel::Phase &phase) {
        if (model)
            model->setPhase(phase);
    };
    QCoro::Task<DataExportModel::Phase> running
        = DataExportModel::performExport(std::move(inputs), publish, std::move(cancellation));
    const DataExportModel::Phase last = co_await std::move(running);
    publish(last);
}

} // namespace

DataExportModel::DataExportModel(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<tessaly::DataExportModel::Phase>();
}

DataExportModel::~DataExportModel()
{
    // Nobody is left to offer the archive: the run stops at its next check and removes it.
    m_cancellation.cancel();
}

void DataExportModel::setPhase(const Phase &phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(m_phase);
}

void DataExportModel::start(Inputs inputs)
{
    if (m_started)
        return;
    m_started = true;
    // The run keeps going by itself; it reaches the model only while the model exists.
    [[maybe_unused]] QCoro::Task<> run
        = runExport(QPointer<DataExportModel>(this), std::move(inputs), m_cancellation);
}

void DataExportModel::cancel()
{
    if (m_started && m_phase.isRunning())
        m_cancellation.cancel();
}

} // namespace tessaly
