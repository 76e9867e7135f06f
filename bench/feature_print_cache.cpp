// What a process-wide cache of decoded feature prints would save the stack builder's content
// test. Our stored print is 176 little-endian floats (704 bytes); decoding it is a copy and a
// finiteness check. A cache keyed by screenshot has to take a lock, look the id up and compare
// the stored bytes with the given ones before it may hand the decoded print back.
//
//   BM_Decode: FeaturePrint::decode of one stored print (what the builder does on a miss of its
//     per-pass memo).
//   BM_CacheHit: the hit path of a 256-entry cache: lock, hash lookup, byte comparison, shared
//     pointer copy.
//
//   ninja -C build bench_feature_print_cache && build/bench/bench_feature_print_cache

#include "VisionTypes/FeaturePrint.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>
#include <random>

using namespace tessaly;

namespace {

QByteArray storedPrint(int seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.2f, 0.2f);
    std::vector<float> values(FeaturePrint::descriptorLength);
    for (float &v : values)
        v = value(random);
    return FeaturePrint::encode(values);
}

void BM_Decode(benchmark::State &state)
{
    const QByteArray bytes = storedPrint(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(FeaturePrint::decode(bytes));
}

void BM_CacheHit(benchmark::State &state)
{
    struct Entry {
        QByteArray data;
        std::shared_ptr<const FeaturePrint> print;
    };
    std::mutex lock;
    QHash<QUuid, Entry> entries;
    std::vector<QUuid> ids;
    for (int n = 0; n < 256; ++n) {
        const QUuid id = QUuid::createUuid();
        const QByteArray bytes = storedPrint(n);
        entries.insert(id, Entry { bytes, std::make_shared<const FeaturePrint>(*FeaturePrint::decode(bytes)) });
        ids.push_back(id);
    }
    // The caller's bytes are its own copy, as they come from a row.
    const QByteArray asked(entries.value(ids[17]).data.constData(), entries.value(ids[17]).data.size());
    for (auto _ : state) {
        std::shared_ptr<const FeaturePrint> found;
        {
            std::lock_guard guard(lock);
            const auto it = entries.constFind(ids[17]);
            if (it != entries.cend() && it->data == asked)
                found = it->print;
        }
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_Decode);
BENCHMARK(BM_CacheHit);
