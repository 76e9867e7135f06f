#pragma once

// Helpers of the feed, count and search tests of the library database.

#include "AppDatabaseTestSupport.h"
#include "SqlTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <cstring>
#include <exception>
#include <functional>
#include <vector>

namespace tessaly::test {

// Collects what an observation delivers, and whether it arrived on the main thread.
template<class T>
class Recorder {
public:
    std::function<void(const T &)> onValue()
    {
        return [this](const T &value) {
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            values.push_back(value);
        };
    }
    std::function<void(std::exception_ptr)> onError()
    {
        return [this](std::exception_ptr e) { error = e; };
    }
    bool waitFor(size_t count)
    {
        return processEventsUntil([&] { return values.size() >= count || error; }) && values.size() >= count;
    }
    const T &last() const { return values.back(); }

    std::vector<T> values;
    bool onMainThread = true;
    std::exception_ptr error;
};

// A float32 vector in machine byte order, as embeddings are stored.
inline QByteArray embeddingBytes(const std::vector<float> &values)
{
    QByteArray bytes(qsizetype(values.size() * sizeof(float)), Qt::Uninitialized);
    std::memcpy(bytes.data(), values.data(), size_t(bytes.size()));
    return bytes;
}

// The sample record n with recognised text (indexed), so the search table holds it.
inline Screenshot textScreenshot(int n, const QString &ocrText)
{
    Screenshot s = sampleScreenshot(n);
    s.ocrText = ocrText;
    s.ocrIndexed = true;
    return s;
}

// The sample record n with a digest that stays distinct beyond 255 records.
inline Screenshot bulkScreenshot(int n)
{
    Screenshot s = sampleScreenshot(n);
    s.sha256 = QByteArray::number(n).rightJustified(32, '0');
    return s;
}

inline std::vector<QUuid> idsOf(const std::vector<Screenshot> &rows)
{
    std::vector<QUuid> ids;
    for (const Screenshot &row : rows)
        ids.push_back(row.id());
    return ids;
}

inline QUuid sampleId(int n)
{
    return sampleScreenshot(n).id();
}

inline std::vector<QUuid> sampleIds(std::initializer_list<int> ns)
{
    std::vector<QUuid> ids;
    for (int n : ns)
        ids.push_back(sampleId(n));
    return ids;
}

} // namespace tessaly::test
