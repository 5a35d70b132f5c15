/*
 * Reads the "Name: value" lines of a package and judges whether they describe an acceptable
 * update. parse is strict: an unknown, repeated, missing or malformed field voids the whole text.
 * refusal then compares the fields with this build's own values and leaves the order of versions
 * to DebianVersion.
 */
#include "PackageFields.h"

#include "DebianVersion.h"

namespace PackageFields {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Field names match whatever their case, folding ASCII letters only, so the locale has no say.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A field's value is printable ASCII without blanks inside: what a package
// name, a version and an architecture may hold.
bool plain(std::string_view s) {
    for (const char c : s)
        if (c <= ' ' || c > '~') return false;
    return !s.empty();
}

}  // namespace

std::optional<Fields> parse(std::string_view text) {
    Fields f;
    // The three arrays share one index: names[i] is looked up, seen[i] marks it and slots[i]
    // receives the value.
    bool seen[3] = {false, false, false};
    std::string* slots[3] = {&f.package, &f.version, &f.architecture};
    const char* names[3] = {"Package", "Version", "Architecture"};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (trimmed(line).empty()) continue;
        // Only the first colon separates, so "Version: 1:2.0" keeps its epoch and gives the value
        // "1:2.0".
        const std::size_t colon = line.find(':');
        // A line that starts with a blank would continue the field above it, and none of these
        // three fields spans lines.
        if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') return std::nullopt;
        const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        int which = -1;
        for (int i = 0; i < 3; ++i)
            if (sameName(name, names[i])) which = i;
        if (which < 0 || seen[which] || !plain(value)) return std::nullopt;
        seen[which] = true;
        *slots[which] = std::string(value);
    }
    if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
    return f;
}

// An empty result means accepted; a text means refused. Architectures must match exactly, so a
// package marked "all" is refused as well.
std::optional<std::string> refusal(const Fields& fields, const std::string& name, const std::string& architecture,
                                   const std::string& installed) {
    if (fields.package != name) return "the package is " + fields.package + ", not " + name;
    if (fields.architecture != architecture)
        return "the package is built for " + fields.architecture + ", not " + architecture;
    const auto offered = DebianVersion::parse(fields.version);
    if (!offered) return "the package's version " + fields.version + " is not a version";
    const auto current = DebianVersion::parse(installed);
    if (!current) return "the installed version " + installed + " is not a version";
    // Equal versions are refused along with older ones, so the same release is not installed
    // again.
    if (DebianVersion::compare(*offered, *current) <= 0)
        return "the package's version " + fields.version + " is not newer than the installed " + installed;
    return std::nullopt;
}

}  // namespace PackageFields
