#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

struct URegularExpression;

namespace tessaly {

// One ICU regular expression (the syntax of the detectors' patterns: look-behind, inline
// "(?i)"), matched over UTF-16 text, so every range is in UTF-16 code units as QString counts
// them. Recognised text is outside input: each search runs under ICU's time and stack limits,
// and a search that hits one ends as if there were no further match.
class IcuRegex {
public:
    // A match: the whole match and each capture group, as (start, length); a group that did
    // not take part has start -1.
    struct Match {
        std::vector<std::pair<qsizetype, qsizetype>> groups;
        qsizetype start() const { return groups[0].first; }
        qsizetype length() const { return groups[0].second; }
        qsizetype end() const { return groups[0].first + groups[0].second; }
    };

    // Invalid when the pattern does not compile.
    explicit IcuRegex(const QString &pattern);
    ~IcuRegex();
    IcuRegex(const IcuRegex &) = delete;
    IcuRegex &operator=(const IcuRegex &) = delete;

    bool isValid() const { return m_regex != nullptr; }
    // Every match, left to right; `visit` returns false to stop early.
    void forEachMatch(QStringView text, const std::function<bool(const Match &)> &visit) const;
    std::vector<Match> matches(QStringView text) const;
    // Whether the whole text matches.
    bool matchesWhole(QStringView text) const;

private:
    URegularExpression *m_regex = nullptr;
};

} // namespace tessaly
