// Decoding received index payloads, hostile ones included: every payload up to the 10 MiB asset
// limit must be decoded or refused within 1 s and 64 MiB. "maxrss_MiB" is the process's peak
// resident size after the runs of a case (cases run in order, so it only grows, and it includes
// making the payloads); "decode_peak_MiB" is what one decode adds to it at its peak.

#include "bench/ProcessStatus.h"
#include "Core/LzfseEncoder.h"
#include "VisionTypes/IndexSyncPayload.h"
#include "tests/VisionTypes/BinaryPlistBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <sys/resource.h>

using tessaly::IndexSyncPayload;
using tessaly::test::PayloadPlistBuilder;
using tessaly::bench::resetPeak;
using tessaly::bench::statusMiB;

namespace {

QByteArray deepNesting()
{
    PayloadPlistBuilder b;
    uint64_t inner = b.array({});
    for (int i = 0; i < 90000; ++i)
        inner = b.array({ inner });
    b.put("ocrLines", inner);
    return tessaly::lzfseEncode(b.finish());
}

QByteArray sharedTree()
{
    PayloadPlistBuilder b;
    uint64_t level = b.string("x");
    for (int i = 0; i < 30; ++i)
        level = b.array(std::vector<uint64_t>(16, level));
    b.put("tags", level);
    return tessaly::lzfseEncode(b.finish());
}

QByteArray longSharedText()
{
    PayloadPlistBuilder b;
    const uint64_t text = b.string(QByteArray(4 << 20, 'a'));
    b.put("ocrText", text);
    b.put("tags", b.array(std::vector<uint64_t>(200000, text)));
    return tessaly::lzfseEncode(b.finish());
}

QByteArray longArray()
{
    PayloadPlistBuilder b;
    const uint64_t tag = b.string("tag");
    b.put("tags", b.array(std::vector<uint64_t>(200000, tag)));
    return tessaly::lzfseEncode(b.finish());
}

// The largest payload that travels: 10 MiB of incompressible feature print.
QByteArray largestAsset()
{
    IndexSyncPayload payload;
    payload.ocrRecognitionLevel = QStringLiteral("accurate");
    QByteArray print(IndexSyncPayload::assetByteLimit - 4096, '\0');
    std::mt19937 random(7);
    for (char &c : print)
        c = char(random());
    payload.featurePrint = print;
    return *payload.encodeCompressed();
}

// Zeros that decompress to nearly the 64 MiB limit.
QByteArray largestExpansion()
{
    IndexSyncPayload payload;
    payload.featurePrint = QByteArray(IndexSyncPayload::maxDecompressedBytes - 4096, '\0');
    return *payload.encodeCompressed();
}

void decode(benchmark::State &state, QByteArray (*make)())
{
    const QByteArray wire = make();
    // "decode_peak_MiB": how far one decode raises the resident size above what the process
    // held before it (the wire bytes included), kept until the result is dropped.
    const double before = tessaly::bench::statusMiB("VmRSS");
    resetPeak();
    bool decoded = IndexSyncPayload::decode(wire).has_value();
    const double decodePeak = tessaly::bench::statusMiB("VmHWM") - before;
    for (auto _ : state) {
        auto payload = IndexSyncPayload::decode(wire);
        benchmark::DoNotOptimize(payload);
    }
    state.SetLabel(decoded ? "decoded" : "refused");
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["wire_bytes"] = double(wire.size());
    state.counters["maxrss_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["decode_peak_MiB"] = decodePeak;
}

BENCHMARK_CAPTURE(decode, longArray, &longArray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, deepNesting, &deepNesting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, sharedTree, &sharedTree)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, longSharedText, &longSharedText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, largestAsset, &largestAsset)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, largestExpansion, &largestExpansion)->Unit(benchmark::kMillisecond);

} // namespace
