// LZFSE codec speed and compressed size on the 70,000-byte and 1,000,000-byte test vectors.
// Throughput counts uncompressed bytes. Counters: compressed_bytes (our stream, or the reference
// stream being decoded), reference_bytes, and size_vs_reference (ours / reference).

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/lzfse/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void decodeReference(benchmark::State &state, const char *vector)
{
    const QByteArray stream = fixture(QLatin1String(vector) + QLatin1String(".lzfse"));
    const qsizetype plainSize = fixture(QLatin1String(vector) + QLatin1String(".bin")).size();
    for (auto _ : state) {
        auto decoded = tessaly::lzfseDecode(stream, qsizetype(64) << 20);
        if (!decoded || decoded->size() != plainSize)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * plainSize);
    state.counters["compressed_bytes"] = double(stream.size());
}

void decodeOurs(benchmark::State &state, const char *vector)
{
    const QByteArray plain = fixture(QLatin1String(vector) + QLatin1String(".bin"));
    const QByteArray stream = tessaly::lzfseEncode(plain);
    for (auto _ : state) {
        auto decoded = tessaly::lzfseDecode(stream, qsizetype(64) << 20);
        if (!decoded || decoded->size() != plain.size())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
    state.counters["compressed_bytes"] = double(stream.size());
}

void encode(benchmark::State &state, const char *vector)
{
    const QByteArray plain = fixture(QLatin1String(vector) + QLatin1String(".bin"));
    const qsizetype reference = fixture(QLatin1String(vector) + QLatin1String(".lzfse")).size();
    qsizetype ours = 0;
    for (auto _ : state) {
        QByteArray stream = tessaly::lzfseEncode(plain);
        ours = stream.size();
        benchmark::DoNotOptimize(stream);
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
    state.counters["compressed_bytes"] = double(ours);
    state.counters["reference_bytes"] = double(reference);
    state.counters["size_vs_reference"] = reference > 0 ? double(ours) / double(reference) : 0;
}

} // namespace

BENCHMARK_CAPTURE(decodeReference, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(decodeReference, repetitive_1000000, "repetitive-1000000");
BENCHMARK_CAPTURE(decodeOurs, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(decodeOurs, repetitive_1000000, "repetitive-1000000");
BENCHMARK_CAPTURE(encode, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(encode, repetitive_1000000, "repetitive-1000000");
