#include "Platform/Embeddings/LexicalSentenceEmbedding.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace tessaly {

namespace {

// Relative weights of the three kinds of feature. Whole words carry the most; word pairs add
// a little word order; character trigrams let inflected forms and compounds meet.
constexpr double kWordWeight = 1.0;
constexpr double kWordPairWeight = 0.5;
constexpr double kTrigramWeight = 0.25;

// Features are hashed with a kind prefix so that a word never lands where the identical
// trigram does.
constexpr char kWordPrefix[] = "w:";
constexpr char kWordPairPrefix[] = "p:";
constexpr char kTrigramPrefix[] = "t:";

bool hasLetterOrNumber(QStringView piece)
{
    for (const char32_t c : piece.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

// FNV-1a leaves the last bytes of a feature in the low and the top bits only, so features that
// differ in their last letter would share a component. A fixed finaliser (MurmurHash3's fmix64)
// spreads every input bit over the whole hash.
quint64 mixed(quint64 hash)
{
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

class Accumulator {
public:
    Accumulator()
        : m_sums(LexicalSentenceEmbedding::kDimension, 0.0)
    {
    }

    void add(const char *prefix, const QByteArray &feature, double weight)
    {
        const quint64 hash = mixed(LexicalSentenceEmbedding::fnv1a64(QByteArray(prefix) + feature));
        // One more bit gives a sign, so that colliding features tend to cancel rather than pile up.
        const auto index = size_t(hash % quint64(LexicalSentenceEmbedding::kDimension));
        const double sign = (hash >> 63) ? -1.0 : 1.0;
        m_sums[index] += sign * weight;
    }

    std::optional<std::vector<float>> normalised() const
    {
        double squares = 0.0;
        for (const double sum : m_sums)
            squares += sum * sum;
        if (!(squares > 0.0))
            return std::nullopt;
        const double norm = std::sqrt(squares);
        std::vector<float> vector;
        vector.reserve(m_sums.size());
        for (const double sum : m_sums)
            vector.push_back(float(sum / norm));
        return vector;
    }

private:
    std::vector<double> m_sums;
};

void addTrigrams(Accumulator &accumulator, const QString &word)
{
    // Boundary marks make the first and last letters of a word features of their own.
    const QList<uint> codePoints = (QLatin1Char('<') + word + QLatin1Char('>')).toUcs4();
    for (qsizetype i = 0; i + 3 <= codePoints.size(); ++i) {
        const QByteArray trigram
            = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + i), 3).toUtf8();
        accumulator.add(kTrigramPrefix, trigram, kTrigramWeight);
    }
}

} // namespace

LexicalSentenceEmbedding::LexicalSentenceEmbedding(QString language)
    : m_language(std::move(language))
{
}

QString LexicalSentenceEmbedding::language() const
{
    return m_language;
}

qint64 LexicalSentenceEmbedding::revision() const
{
    return kRevision;
}

int LexicalSentenceEmbedding::dimension() const
{
    return kDimension;
}

std::optional<std::vector<float>> LexicalSentenceEmbedding::vector(const QString &text) const
{
    const QStringList textWords = words(text);
    if (textWords.isEmpty())
        return std::nullopt;
    Accumulator accumulator;
    QByteArray previous;
    for (const QString &word : textWords) {
        const QByteArray utf8 = word.toUtf8();
        accumulator.add(kWordPrefix, utf8, kWordWeight);
        if (!previous.isNull())
            accumulator.add(kWordPairPrefix, previous + ' ' + utf8, kWordPairWeight);
        addTrigrams(accumulator, word);
        previous = utf8;
    }
    return accumulator.normalised();
}

QStringList LexicalSentenceEmbedding::words(const QString &text)
{
    const QString prepared = text.toLower().normalized(QString::NormalizationForm_KC);
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, prepared);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView piece = QStringView(prepared).mid(start, end - start);
        if (hasLetterOrNumber(piece))
            result.append(piece.toString());
        start = end;
    }
    return result;
}

QStringList LexicalSentenceEmbedding::trigrams(const QString &word)
{
    const QList<uint> codePoints = (QLatin1Char('<') + word + QLatin1Char('>')).toUcs4();
    QStringList result;
    for (qsizetype i = 0; i + 3 <= codePoints.size(); ++i) {
        QString trigram
            = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + i), 3);
        if (!result.contains(trigram))
            result << std::move(trigram);
    }
    return result;
}

double LexicalSentenceEmbedding::wordFormSimilarity(const QString &a, const QString &b)
{
    const QStringList first = trigrams(a);
    const QStringList second = trigrams(b);
    if (first.isEmpty() || second.isEmpty())
        return 0.0;
    qsizetype shared = 0;
    for (const QString &trigram : first)
        shared += second.contains(trigram) ? 1 : 0;
    return double(shared) / std::sqrt(double(first.size()) * double(second.size()));
}

quint64 LexicalSentenceEmbedding::fnv1a64(QByteArrayView bytes)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : bytes) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace tessaly
