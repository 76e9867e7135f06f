#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// What content-similarity clustering may know about one screenshot: only redaction-safe text
// and feature print, and the word tokens of that text, so that grouping never looks at what
// the user redacted.
class ScreenshotClusterContentInputs {
public:
    // The inputs of a screenshot whose content has not been read yet: nothing but the id.
    explicit ScreenshotClusterContentInputs(QUuid id);
    // Tokens taken from `safeText` by tokens(from:).
    ScreenshotClusterContentInputs(
        QUuid id, std::optional<QString> safeText, std::optional<QByteArray> safeFeaturePrint);
    // Everything stored as given.
    ScreenshotClusterContentInputs(QUuid id, std::optional<QString> safeText,
        std::optional<QByteArray> safeFeaturePrint, QSet<QString> tokens);

    const QUuid &id() const { return m_id; }
    const std::optional<QString> &safeText() const { return m_safeText; }
    const std::optional<QByteArray> &safeFeaturePrint() const { return m_safeFeaturePrint; }
    const QSet<QString> &tokens() const { return m_tokens; }

    // The same tokens ordered by (hash, text), so that two sets are compared in one merge of
    // mostly integer comparisons instead of a hash lookup per token. Made once, with the set.
    // Hashes and texts each lie in one block of their own: the merge walks the hashes in order
    // and reads a text only where two hashes agree, without visiting a string's own allocation.
    class OrderedTokens {
    public:
        size_t size() const { return m_hashes.size(); }
        bool empty() const { return m_hashes.empty(); }
        size_t hash(size_t index) const { return m_hashes[index]; }
        QStringView text(size_t index) const
        {
            const size_t begin = index == 0 ? 0 : m_ends[index - 1];
            return QStringView(m_units.data() + begin, qsizetype(m_ends[index] - begin));
        }

    private:
        friend class ScreenshotClusterContentInputs;
        std::vector<size_t> m_hashes;
        std::vector<size_t> m_ends; // where each token's text ends in m_units
        std::vector<char16_t> m_units;
    };
    const OrderedTokens &orderedTokens() const { return *m_orderedTokens; }
    static std::shared_ptr<const OrderedTokens> ordered(const QSet<QString> &tokens);
    // How many tokens two ordered lists share.
    static qsizetype commonCount(const OrderedTokens &a, const OrderedTokens &b);

    // The word tokens of a text, the one rule every token set is built with: lower-cased,
    // split at every character that is not a letter, mark or number, and only pieces of at
    // least three user-perceived characters kept.
    static QSet<QString> tokens(const std::optional<QString> &text);

    friend bool operator==(const ScreenshotClusterContentInputs &a, const ScreenshotClusterContentInputs &b);

private:
    QUuid m_id;
    std::optional<QString> m_safeText;
    std::optional<QByteArray> m_safeFeaturePrint;
    QSet<QString> m_tokens;
    std::shared_ptr<const OrderedTokens> m_orderedTokens; // never null
};

} // namespace tessaly
