// LZFSE codec speed and compressed size on the 70,000-byte and 1,000,000-byte test vectors, and
// decoding speed of LZFSE-coded blocks on generated mixed (text records with numbers) and binary
// (little-endian records and float vectors) inputs of 65,536 bytes and 8 MiB, encoded by our
// encoder (which writes LZFSE blocks for inputs of 4096 bytes and more). Throughput counts
// uncompressed bytes. Counters: compressed_bytes (our stream, or the reference stream being
// decoded), reference_bytes, and size_vs_reference (ours / reference).

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstring>
#include <random>

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/lzfse/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Times decoding `stream`, which must give plainSize bytes.
void timeDecoding(benchmark::State &state, const QByteArray &stream, qsizetype plainSize)
{
    for (auto _ : state) {
        auto decoded = tessaly::lzfseDecode(stream, qsizetype(64) << 20);
        if (!decoded || decoded->size() != plainSize)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * plainSize);
    state.counters["compressed_bytes"] = double(stream.size());
}

void decodeReference(benchmark::State &state, const char *vector)
{
    timeDecoding(state, fixture(QLatin1String(vector) + QLatin1String(".lzfse")),
        fixture(QLatin1String(vector) + QLatin1String(".bin")).size());
}

void decodeOurs(benchmark::State &state, const char *vector)
{
    const QByteArray plain = fixture(QLatin1String(vector) + QLatin1String(".bin"));
    timeDecoding(state, tessaly::lzfseEncode(plain), plain.size());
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

// Lines like those of the mixed test vector: a counter, words, a decimal and a hexadecimal
// number, a short phrase.
QByteArray generatedMixed(qsizetype size)
{
    static const char *const words[] = { "shape", "as", "on", "record", "capture", "to", "it", "in", "export",
        "detail", "text", "cluster", "a", "crop", "recognition", "at", "region", "from", "this", "is", "window",
        "quick", "verification", "sync", "of", "library", "thumbnail", "search", "index", "payload" };
    std::mt19937 random(1214);
    auto word = [&] { return words[random() % std::size(words)]; };
    QByteArray out;
    out.reserve(size + 200);
    for (int line = 1; out.size() < size; ++line) {
        char buffer[200];
        const int n = std::snprintf(buffer, sizeof buffer, "%06d,%s,%u.%03u,%s,0x%08X,%s %s %s %s\n", line, word(),
            unsigned(random() % 100000), unsigned(random() % 1000), word(), unsigned(random()), word(), word(),
            word(), word());
        out.append(buffer, n);
    }
    out.truncate(size);
    return out;
}

// Records of small integers, timestamps that grow by little, and vectors of floats near a few
// directions, as a binary file of a program holds them.
QByteArray generatedBinary(qsizetype size)
{
    std::mt19937 random(2026);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<std::vector<float>> directions(8, std::vector<float>(16));
    for (auto &direction : directions)
        for (float &value : direction)
            value = float(int(random() % 200) - 100) / 100.0f;
    QByteArray out;
    out.reserve(size + 256);
    uint64_t time = 1'700'000'000'000;
    for (uint32_t id = 0; out.size() < size; ++id) {
        time += random() % 5000;
        const uint32_t flags = random() % 4 == 0 ? 3 : 1;
        const uint16_t width = random() % 2 ? 1179 : 3024;
        out.append(reinterpret_cast<const char *>(&id), 4);
        out.append(reinterpret_cast<const char *>(&time), 8);
        out.append(reinterpret_cast<const char *>(&flags), 4);
        out.append(reinterpret_cast<const char *>(&width), 2);
        const auto &direction = directions[random() % directions.size()];
        for (float value : direction) {
            // Rounded to a few steps, so that vectors repeat in part.
            const float stored = float(int((value + noise(random)) * 64.0f)) / 64.0f;
            out.append(reinterpret_cast<const char *>(&stored), 4);
        }
    }
    out.truncate(size);
    return out;
}

QByteArray generatedInput(const char *kind, qsizetype size)
{
    if (std::strcmp(kind, "mixed") == 0)
        return size <= 200000 ? fixture(QStringLiteral("mixed-200000.bin")).left(size) : generatedMixed(size);
    return generatedBinary(size);
}

// Our decoder on our encoder's stream of a generated input; the stream consists of LZFSE-coded
// blocks (checked before timing).
void decodeGenerated(benchmark::State &state, const char *kind, qsizetype size)
{
    const QByteArray plain = generatedInput(kind, size);
    const QByteArray stream = tessaly::lzfseEncode(plain);
    if (stream.size() < 4 || std::memcmp(stream.constData(), "bvx2", 4) != 0) {
        state.SkipWithError("the stream does not start with an LZFSE-coded block");
        return;
    }
    const auto check = tessaly::lzfseDecode(stream, qsizetype(64) << 20);
    if (!check || *check != plain) {
        state.SkipWithError("decode differs from the input");
        return;
    }
    timeDecoding(state, stream, plain.size());
}

} // namespace

BENCHMARK_CAPTURE(decodeGenerated, mixed_65536, "mixed", 65536);
BENCHMARK_CAPTURE(decodeGenerated, mixed_8MiB, "mixed", qsizetype(8) << 20);
BENCHMARK_CAPTURE(decodeGenerated, binary_65536, "binary", 65536);
BENCHMARK_CAPTURE(decodeGenerated, binary_8MiB, "binary", qsizetype(8) << 20);
BENCHMARK_CAPTURE(decodeReference, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(decodeReference, repetitive_1000000, "repetitive-1000000");
BENCHMARK_CAPTURE(decodeOurs, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(decodeOurs, repetitive_1000000, "repetitive-1000000");
BENCHMARK_CAPTURE(encode, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(encode, repetitive_1000000, "repetitive-1000000");
