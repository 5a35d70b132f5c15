/*
 * Splits a Debian version into its parts and orders two such splits. parse cuts the epoch off the
 * front and the revision off the back, then checks what is left as upstream. compare ranks epochs
 * as numbers and passes the two texts to compareRuns, upstream first.
 */
#include "DebianVersion.h"

#include <string_view>

namespace DebianVersion {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character's weight in dpkg's order: a tilde sorts before the end of a
// part, letters before other marks.
int order(char c) {
    if (isDigit(c)) return 0;
    if (isAlpha(c)) return c;
    if (c == '~') return -1;
    if (c) return static_cast<unsigned char>(c) + 256;
    return 0;
}

// Walks both texts in step, a run of non-digits and then a run of digits. For "1.10" and "1.9" the
// "1" and "." tie, then "10" still has a digit when "9" has ended, so the result is 1.
int compareRuns(const std::string& left, const std::string& right) {
    std::size_t i = 0, j = 0;
    const auto at = [](const std::string& s, std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    while (i < left.size() || j < right.size()) {
        while ((at(left, i) && !isDigit(at(left, i))) || (at(right, j) && !isDigit(at(right, j)))) {
            const int a = order(at(left, i)), b = order(at(right, j));
            if (a != b) return a - b;
            ++i;
            ++j;
        }
        while (at(left, i) == '0') ++i;
        while (at(right, j) == '0') ++j;
        // The digits are never turned into a number, so a long run cannot overflow. With leading
        // zeros gone the longer run is larger, and the first differing digit decides only between
        // equal lengths.
        int firstDifference = 0;
        while (isDigit(at(left, i)) && isDigit(at(right, j))) {
            if (!firstDifference) firstDifference = at(left, i) - at(right, j);
            ++i;
            ++j;
        }
        if (isDigit(at(left, i))) return 1;
        if (isDigit(at(right, j))) return -1;
        if (firstDifference) return firstDifference;
    }
    return 0;
}

bool allowed(const std::string& s, const char* marks) {
    for (const char c : s)
        if (!isDigit(c) && !isAlpha(c) && std::string_view(marks).find(c) == std::string_view::npos) return false;
    return true;
}

}  // namespace

std::optional<Parts> parse(const std::string& version) {
    if (version.empty() || version.size() > 256) return std::nullopt;
    Parts p;
    std::string rest = version;
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        const std::string epoch = rest.substr(0, colon);
        if (epoch.empty() || epoch.size() > 9) return std::nullopt;
        for (const char c : epoch)
            if (!isDigit(c)) return std::nullopt;
        // Nine digits at most, so stoul neither throws nor overflows, even with a 32-bit long.
        p.epoch = std::stoul(epoch);
        rest = rest.substr(colon + 1);
    }
    // The last hyphen splits: "2.0-rc-3" gives upstream "2.0-rc" and revision "3".
    if (const auto dash = rest.rfind('-'); dash != std::string::npos) {
        p.revision = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        if (p.revision.empty() || !allowed(p.revision, ".+~")) return std::nullopt;
    }
    p.upstream = rest;
    if (p.upstream.empty() || !isDigit(p.upstream[0])) return std::nullopt;
    // A colon only after an epoch, a hyphen only before a revision.
    const std::string marks = std::string(".+~") + (version.find(':') != std::string::npos ? ":" : "") +
                              (p.revision.empty() ? "" : "-");
    if (!allowed(p.upstream, marks.c_str())) return std::nullopt;
    return p;
}

int compare(const Parts& a, const Parts& b) {
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    if (const int r = compareRuns(a.upstream, b.upstream)) return r;
    // An absent revision is empty and ties with "0", so "1.0" equals "1.0-0".
    return compareRuns(a.revision, b.revision);
}

}  // namespace DebianVersion
