/*
 * Builds attributed text by appending and finds runs by position. `append` keeps the runs sorted
 * and without gaps, which the binary search in `runAt` relies on.
 */
#include "core/AttributedText.h"

#include <algorithm>
#include <atomic>

// The first identity is 1, which keeps it apart from the default `id` of 0.
int nextTextObjectId() {
    static std::atomic<int> counter{0};
    return ++counter;
}

void AttributedText::append(const QString& text, const TextAttributes& attributes) {
    if (text.isEmpty()) return;
    // Taken before the string grows: this is where the new run starts.
    const int at = length();
    string_ += text;
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().range.length += static_cast<int>(text.size());
        return;
    }
    runs_.push_back({{at, static_cast<int>(text.size())}, attributes});
}

static std::vector<TextRun>::const_iterator runAt(const std::vector<TextRun>& runs, int position) {
    // Finds the first run starting after the position; the one before it is the only candidate.
    auto it = std::upper_bound(runs.begin(), runs.end(), position,
                               [](int p, const TextRun& r) { return p < r.range.location; });
    if (it == runs.begin()) return runs.end();
    --it;
    return it->range.contains(position) ? it : runs.end();
}

const TextAttributes* AttributedText::attributesAt(int position) const {
    auto it = runAt(runs_, position);
    return it == runs_.end() ? nullptr : &it->attributes;
}

// With runs 0–3 and 3–5, asking for 2–4 gives 2–3 and 3–4. Parts of the range outside the text are
// dropped.
std::vector<TextRun> AttributedText::runs(TextRange within) const {
    std::vector<TextRun> out;
    const int start = std::max(0, within.location);
    const int end = std::min(length(), within.end());
    if (start >= end) return out;
    for (auto it = runAt(runs_, start); it != runs_.end() && it->range.location < end; ++it) {
        const int s = std::max(start, it->range.location);
        const int e = std::min(end, it->range.end());
        out.push_back({{s, e - s}, it->attributes});
    }
    return out;
}
