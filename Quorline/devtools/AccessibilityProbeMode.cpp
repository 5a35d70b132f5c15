// --ax-probe: whether an application's text elements report the screen
// bounds of a character range, which highlighting spoken words in place over
// its own text would need.
#include <QMap>
#include <algorithm>

#include "devtools/AccessibilityTarget.h"
#include "devtools/ModeOutput.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/AccessibleElement.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/text/TextBreaks.h"
#include "shell/app/DevModes.h"

namespace {

constexpr int kMaxVisited = 20000;  // more than this visited stops the walk
constexpr int kMaxDepth = 40;
constexpr int kSampleLength = 4;
constexpr int kShownHits = 12;
constexpr int kShownRoles = 8;
constexpr double kOpenSeconds = 1.5;

struct ProbeHit {
    QString role;
    int textLength = 0;
    QRectF sampleRect;
    bool supportsSelection = false;
    int depth = 0;
};

struct ProbeState {
    int visited = 0;
    QMap<QString, int> roleCounts;
    QStringList roleOrder;  // first-seen order, the order among equal counts
    int boundsCapable = 0;
    std::vector<ProbeHit> hits;
    QStringList lines;
    std::optional<QString> outPath;

    // Prints the line and keeps the output file equal to the report so far.
    void print(const QString& line) {
        lines << line;
        ModeOutput::line(line);
        if (outPath) {
            const QString reason = AccessibilityTarget::writeOutput(*outPath, lines.join(u'\n').toUtf8());
            if (!reason.isEmpty()) ModeOutput::errorLine(QStringLiteral("error: ") + reason);
        }
    }

    void walk(const AccessibleElement& element, int depth) {
        if (visited > kMaxVisited || depth > kMaxDepth) return;
        ++visited;
        const QString role = AccessibleTree::role(element).value_or(QStringLiteral("?"));
        if (!roleCounts.contains(role)) roleOrder << role;
        ++roleCounts[role];
        if (AccessibleTree::parameterizedAttributeNames(element).contains(QStringLiteral("AXBoundsForRange"))) {
            ++boundsCapable;
            // Number values do not count as a sample text here.
            auto text = AccessibleTree::stringAttribute(element, QStringLiteral("AXValue"));
            if (!text) text = AccessibleTree::stringAttribute(element, QStringLiteral("AXTitle"));
            const int characters = text ? TextBreaks::graphemeCount(*text) : 0;
            if (characters >= 1) {
                const auto bounds = AccessibleTree::boundsForRange(element, std::min(characters, kSampleLength));
                if (bounds.rect && (bounds.rect->width() > 0 || bounds.rect->height() > 0)) {
                    const bool selectable =
                        AccessibleTree::attributeNames(element).contains(QStringLiteral("AXSelectedTextRange"));
                    hits.push_back(ProbeHit{role, characters, *bounds.rect, selectable, depth});
                }
            }
        }
        const auto children = AccessibleTree::children(element);
        if (!children) return;
        for (const AccessibleElement& child : *children) walk(child, depth + 1);
    }
};

int countChildren(const std::optional<AccessibleElement>& element) {
    if (!element) return 0;
    const auto children = AccessibleTree::children(*element);
    return children ? static_cast<int>(children->size()) : 0;
}

QString hitLine(const ProbeHit& h) {
    const QRectF& r = h.sampleRect;
    return QStringLiteral("  %1 chars=%2 rect=(%3, %4  %5x%6)  selectable=%7 depth=%8")
        .arg(h.role, -22)
        .arg(h.textLength, -6)
        .arg(r.x(), 0, 'f', 0)
        .arg(r.y(), 0, 'f', 0)
        .arg(r.width(), 0, 'f', 0)
        .arg(r.height(), 0, 'f', 0)
        .arg(h.supportsSelection ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(h.depth);
}

void runAXProbe(const QString& target, const std::optional<QString>& outPath) {
    ProbeState state;
    state.outPath = outPath;
    const bool trusted = Accessibility::isProcessTrusted();
    state.print(QStringLiteral("Accessibility bus on: ") + (trusted ? "true" : "false"));
    if (!trusted) {
        state.print(
            QStringLiteral("→ Turn on the desktop's assistive technologies (the accessibility bus), then re-run."));
        return;
    }
    const auto app = AccessibilityTarget::find(target);
    if (!app) return state.print(QStringLiteral("No running app for '") + target + "'");
    state.print(QStringLiteral("Target: %1 (pid %2)\n").arg(app->name).arg(app->pid));
    Accessible::setTimeout(0.5);
    const int before = countChildren(AccessibleTree::application(app->pid));
    AccessibilityTarget::open(kOpenSeconds);
    const auto root = AccessibleTree::application(app->pid);
    const int after = countChildren(root);
    state.print(QStringLiteral("AXManualAccessibility: top-level children %1 → %2\n").arg(before).arg(after));
    if (root) state.walk(*root, 0);
    state.print(QStringLiteral("Visited %1 elements.").arg(state.visited));
    state.print(QStringLiteral("  %1 expose BoundsForRange; %2 of those returned a usable rect.")
                    .arg(state.boundsCapable)
                    .arg(state.hits.size()));
    QStringList ranked = state.roleOrder;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](const QString& a, const QString& b) { return state.roleCounts[a] > state.roleCounts[b]; });
    QStringList roles;
    for (const QString& role : ranked.mid(0, kShownRoles))
        roles << role + "=" + QString::number(state.roleCounts[role]);
    state.print(QStringLiteral("  roles: ") + roles.join(u' ') + "\n");
    for (size_t i = 0; i < state.hits.size() && i < size_t(kShownHits); ++i) state.print(hitLine(state.hits[i]));
    if (!state.hits.empty()) {
        state.print(QStringLiteral("\n  → In-place highlighting is feasible here: paint a click-through window"));
        state.print(QStringLiteral("    over the rects returned for each word range."));
    } else {
        state.print(QStringLiteral("  → No text elements expose per-range bounds. In-place highlighting is not"));
        state.print(QStringLiteral("    possible in this app; it would need the overlay panel instead."));
    }
}

}  // namespace

QL_DEV_MODE(axProbe, "--ax-probe") {
    const QString target = flagIndex + 1 < arguments.size() ? arguments[flagIndex + 1] : QString();
    runAXProbe(target, ModeOutput::optionValue(arguments, QStringLiteral("--out")));
    return 0;
}
