#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace tessaly {

class AppDatabase;

// Which rows may upload, which names went stale, and how lists of names are logged.

// Logs a sample of the names (at most 20, tagged "[off-by-one]") under the label.
void logRecordNameSample(const QString &label, const QStringList &names);

// The names among `names` whose rows are gone or no longer uploadable; never fails.
QCoro::Task<QSet<QString>> staleRecordNames(QStringList names, std::shared_ptr<AppDatabase> database);

} // namespace tessaly
