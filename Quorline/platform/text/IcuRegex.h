#pragma once
// Regular expressions with ICU semantics (\b, lookbehind, \p{L}, (?i)) over
// QString. All positions are UTF-16 code units, i.e. QString indices.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct RegexMatch {
    int start = 0;
    int length = 0;
    // One (start, length) per capture group, group 0 first; (-1, 0) when a
    // group did not take part.
    std::vector<std::pair<int, int>> groups;
    int end() const { return start + length; }
    QString captured(const QString& text, int group = 0) const;
};

class IcuRegex {
public:
    enum Option { None = 0, CaseInsensitive = 1, Multiline = 2, DotAll = 4, Comments = 8 };
    explicit IcuRegex(const QString& pattern, int options = None);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    bool isValid() const;
    QString errorText() const;
    const QString& pattern() const { return pattern_; }

    bool contains(const QString& text) const;
    // Whole text matches.
    bool matchesEntirely(const QString& text) const;
    std::optional<RegexMatch> firstMatch(const QString& text, int from = 0) const;
    std::vector<RegexMatch> allMatches(const QString& text) const;
    // Replacement in ICU syntax: $1 for a group, \$ for a dollar sign.
    QString replaceAll(const QString& text, const QString& replacement) const;
    QString replaceAll(const QString& text, const std::function<QString(const RegexMatch&)>& replacer) const;
    // Quotes every metacharacter so the result matches `literal` exactly
    // (also a literal holding "\E").
    static QString escape(const QString& literal);

private:
    struct Impl;
    QString pattern_;
    std::unique_ptr<Impl> impl_;
};
