#pragma once

#include <QString>
#include <QStringView>

#include <limits>
#include <vector>

// Unicode rules the record types share (name cleaning, word tokens, device names). All are
// independent of the user's locale and safe to call from any thread.
namespace tessaly::unicode {

// Full Unicode lower-casing (one character may become several), locale-independent.
QString lowercased(QStringView text);

// A letter, mark or number (general categories L, M and N).
bool isAlphanumeric(char32_t scalar);

// Whether the scalar has a Unicode numeric type: decimal digits of every script, fractions,
// superscripts, circled and Roman numerals...
bool hasNumericType(char32_t scalar);

// The user-perceived characters (extended grapheme clusters) of the text, in order.
std::vector<QStringView> graphemeClusters(QStringView text);

// How many user-perceived characters the text holds, counting no further than `limit`.
qsizetype graphemeCount(QStringView text, qsizetype limit = std::numeric_limits<qsizetype>::max());

// The text's first `count` user-perceived characters (all of it when it holds fewer), so a cut
// never splits an accented letter, an emoji sequence or a CR LF pair.
QStringView graphemePrefix(QStringView text, qsizetype count);

// The first scalar of a non-empty text (a lone surrogate is returned as itself).
char32_t firstScalar(QStringView text);

} // namespace tessaly::unicode
