#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <vector>

namespace tessaly {

// A screenshot's recognised text as the detail column shows it: lines joined into paragraphs,
// links found by the detected-data link detector, the search query's matches marked. Pure: only
// its arguments, any thread. The text stays plain text throughout; nothing here reads it as markup.
struct RecognizedTextRendering {
    // A stretch of the display text in UTF-16 units.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Span &, const Span &) = default;
    };
    struct Link {
        Span span;
        QString url;
        friend bool operator==(const Link &, const Link &) = default;
    };

    QString display;
    std::vector<Link> links;
    // In the order found: token by token, each token's occurrences from the start.
    std::vector<Span> highlights;
    // User-perceived characters of `display`.
    qsizetype length = 0;
    // Identity of this rendering within one run: the whole display text and the query.
    size_t key = 0;

    // How many characters show at once, before any rendering.
    static constexpr qsizetype previewLength = 300;

    // The lines of each paragraph ("\n\n" apart) joined with one space, each line trimmed of
    // spaces and tabs only; empty lines and paragraphs dropped, paragraphs joined with "\n\n".
    static QString reflow(QStringView text);
    // The links of a display text, in order.
    static std::vector<Link> findLinks(QStringView display);
    static RecognizedTextRendering render(
        QStringView text, const std::optional<QString> &query, const QStringList &tokens);

    // The identity of a text to render: a digest of the whole text (two texts that share their
    // start and their length are still told apart) and the query, absent apart from empty.
    static size_t renderKey(QStringView text, const std::optional<QString> &query);
};

} // namespace tessaly
