// LZFSE codec speed and compressed size on the test vectors, and decoding speed of LZFSE-coded
// blocks on generated mixed (text records with numbers) and binary (little-endian records and
// float vectors) inputs, encoded by our encoder (which writes LZFSE blocks for inputs of 4096
// bytes and more). Throughput counts uncompressed bytes.
//
// decode/<input> times our decoder and, when the bench was built with it, the reference decoder on
// the same stream, alternating batches of the two in one loop, each timed by the thread's
// processor time so that a busy machine slows neither. Counters: ours_MBps, reference_MBps and
// speed_vs_reference (ours / reference, goal >= 1).
// The reference decoder is not part of this tree: configure with
//   -DTESSALY_LZFSE_REFERENCE_SOURCE=<folder with its C sources: lzfse_decode.c,
//    lzfse_decode_base.c, lzfse_fse.c, lzvn_decode_base.c and their headers>
// (for example the src/ folder of a checkout made outside the tree). Its decoder gets a scratch
// buffer made once and a fresh output buffer per call, as ours returns a fresh array.
// encode/<vector> counters: compressed_bytes, reference_bytes (the vector's stream) and
// size_vs_reference.

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#ifdef TESSALY_LZFSE_REFERENCE
#include <lzfse.h>
#endif

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TESSALY_FIXTURES_DIR "/lzfse/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    static const char *const words[]
        = { "shape", "as", "on", "record", "capture", "to", "it", "in", "export", "detail", "text", "cluster",
              "a", "crop", "recognition", "at", "region", "from", "this", "is", "window", "quick",
              "verification", "sync", "of", "library", "thumbnail", "search", "index", "payload" };
    std::mt19937 random(1214);
    auto word = [&] { return words[random() % std::size(words)]; };
    QByteArray out;
    out.reserve(size + 200);
    for (int line = 1; out.size() < size; ++line) {
        char buffer[200];
        const int n = std::snprintf(buffer, sizeof buffer, "%06d,%s,%u.%03u,%s,0x%08X,%s %s %s %s\n", line,
            word(), unsigned(random() % 100000), unsigned(random() % 1000), word(), unsigned(random()),
            word(), word(), word(), word());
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

// A stream to decode: a test vector's reference stream, or our encoder's stream of a generated
// input (which must consist of LZFSE-coded blocks).
struct Input {
    QByteArray plain;
    QByteArray stream;
};

Input vectorInput(const char *vector)
{
    return { fixture(QLatin1String(vector) + QLatin1String(".bin")),
        fixture(QLatin1String(vector) + QLatin1String(".lzfse")) };
}

Input generated(const char *kind, qsizetype size)
{
    QByteArray plain = generatedInput(kind, size);
    QByteArray stream = tessaly::lzfseEncode(plain);
    return { std::move(plain), std::move(stream) };
}

bool decodeOurs(const Input &input)
{
    const auto decoded = tessaly::lzfseDecode(input.stream, qsizetype(64) << 20);
    benchmark::DoNotOptimize(decoded);
    return decoded && decoded->size() == input.plain.size();
}

#ifdef TESSALY_LZFSE_REFERENCE
bool decodeReference(const Input &input, void *scratch)
{
    // One byte more than the result, so that a full buffer would show as a wrong size.
    QByteArray out(input.plain.size() + 1, Qt::Uninitialized);
    const size_t written = lzfse_decode_buffer(reinterpret_cast<uint8_t *>(out.data()), size_t(out.size()),
        reinterpret_cast<const uint8_t *>(input.stream.constData()), size_t(input.stream.size()), scratch);
    benchmark::DoNotOptimize(out);
    return written == size_t(input.plain.size());
}
#endif

// The processor time of this thread: on a busy machine the time others take the processor away
// is not counted against either decoder.
int64_t threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double megabytesPerSecond(qsizetype bytes, int64_t nanoseconds)
{
    return nanoseconds > 0 ? double(bytes) * 1e3 / double(nanoseconds) : 0;
}

void decode(benchmark::State &state, const Input &input)
{
    const auto check = tessaly::lzfseDecode(input.stream, qsizetype(64) << 20);
    if (input.plain.isEmpty() || !check || *check != input.plain) {
        state.SkipWithError("our decoder does not give the input back");
        return;
    }
    // Batches of at least about 256 KiB of output, so that the clock's own cost stays small.
    const int batch = int(std::max<qsizetype>(1, (qsizetype(256) << 10) / input.plain.size()));
    int64_t oursNs = 0;
#ifdef TESSALY_LZFSE_REFERENCE
    std::unique_ptr<char[]> scratch(new char[lzfse_decode_scratch_size()]);
    if (!decodeReference(input, scratch.get())) {
        state.SkipWithError("the reference decoder does not give the input back");
        return;
    }
    int64_t referenceNs = 0;
#endif
    bool ok = true;
    for (auto _ : state) {
        const int64_t start = threadCpuNs();
        for (int i = 0; i < batch; ++i)
            ok &= decodeOurs(input);
        const int64_t middle = threadCpuNs();
        oursNs += middle - start;
#ifdef TESSALY_LZFSE_REFERENCE
        for (int i = 0; i < batch; ++i)
            ok &= decodeReference(input, scratch.get());
        referenceNs += threadCpuNs() - middle;
#endif
    }
    if (!ok)
        state.SkipWithError("a decode failed");
    const qsizetype decodedBytes = state.iterations() * batch * input.plain.size();
    state.counters["plain_bytes"] = double(input.plain.size());
    state.counters["compressed_bytes"] = double(input.stream.size());
    state.counters["ours_MBps"] = megabytesPerSecond(decodedBytes, oursNs);
#ifdef TESSALY_LZFSE_REFERENCE
    state.counters["reference_MBps"] = megabytesPerSecond(decodedBytes, referenceNs);
    state.counters["speed_vs_reference"] = oursNs > 0 ? double(referenceNs) / double(oursNs) : 0;
#endif
}

// Every input of the table: the test vectors that decode to something, and generated inputs.
void registerDecodes()
{
    static const char *const vectors[] = { "one-byte", "seven-bytes", "a-30", "sentence-200", "text-3000",
        "text-5000", "zeros-5000", "plist-10k", "hm-all-kinds", "mixed-70000", "mixed-200000",
        "random-300000", "repetitive-1000000" };
    for (const char *vector : vectors) {
        benchmark::RegisterBenchmark((std::string("decode/") + vector).c_str(),
            [input = vectorInput(vector)](benchmark::State &state) { decode(state, input); });
    }
    struct Generated {
        const char *name;
        const char *kind;
        qsizetype size;
    };
    static const Generated inputs[] = { { "mixed_11000", "mixed", 11000 }, { "mixed_65536", "mixed", 65536 },
        { "mixed_8MiB", "mixed", qsizetype(8) << 20 }, { "binary_65536", "binary", 65536 },
        { "binary_8MiB", "binary", qsizetype(8) << 20 } };
    for (const Generated &g : inputs) {
        Input input = generated(g.kind, g.size);
        if (input.stream.size() < 4 || std::memcmp(input.stream.constData(), "bvx2", 4) != 0)
            std::fprintf(stderr, "%s: our stream does not start with an LZFSE-coded block\n", g.name);
        benchmark::RegisterBenchmark((std::string("decode/") + g.name).c_str(),
            [input = std::move(input)](benchmark::State &state) { decode(state, input); });
    }
}

const bool registered = (registerDecodes(), true);

} // namespace

BENCHMARK_CAPTURE(encode, mixed_70000, "mixed-70000");
BENCHMARK_CAPTURE(encode, repetitive_1000000, "repetitive-1000000");
