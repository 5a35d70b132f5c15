// --ax-dump: another application's whole element tree as one JSON file, so a
// developer can see which roles and attributes its elements offer.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "devtools/AccessibilityTarget.h"
#include "devtools/ModeOutput.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/AccessibleElement.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/text/TextBreaks.h"
#include "shell/app/DevModes.h"

namespace {

constexpr int kMaxNodes = 6000;  // more than this recorded stops the walk
constexpr int kMaxDepth = 60;
constexpr int kTextCut = 120;
constexpr double kOpenSeconds = 2.0;

QString firstCharacters(const QString& text, int count) {
    const std::vector<int> bounds = TextBreaks::graphemeBoundaries(text);
    if (static_cast<int>(bounds.size()) - 1 <= count) return text;
    return text.left(bounds[static_cast<size_t>(count)]);
}

QJsonArray rectArray(const QRectF& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonArray strings(const QStringList& list) {
    QJsonArray a;
    for (const QString& s : list) a.append(s);
    return a;
}

// The bounds keys: an outcome code and the rectangle, or an empty list.
void addBounds(QJsonObject& node, const QString& key, const AccessibleTree::Bounds& b) {
    node[key + QStringLiteral("_err")] = b.code;
    node[key] = b.rect ? rectArray(*b.rect) : QJsonArray{};
}

class Dump {
public:
    QJsonArray nodes;

    void walk(const AccessibleElement& element, int depth, int parent) {
        if (nodes.size() > kMaxNodes || depth > kMaxDepth) return;
        const QStringList attrs = AccessibleTree::attributeNames(element);
        const QStringList params = AccessibleTree::parameterizedAttributeNames(element);
        const auto value = AccessibleTree::stringAttribute(element, QStringLiteral("AXValue"));
        const auto title = AccessibleTree::stringAttribute(element, QStringLiteral("AXTitle"));
        const auto description = AccessibleTree::stringAttribute(element, QStringLiteral("AXDescription"));
        const QString text = value ? *value : title ? *title : description.value_or(QString());
        const int index = static_cast<int>(nodes.size());
        QJsonObject node{
            {"i", index},
            {"parent", parent},
            {"depth", depth},
            {"role", AccessibleTree::role(element).value_or(QStringLiteral("?"))},
            {"subrole", AccessibleTree::subrole(element).value_or(QString())},
            {"attrs", strings(attrs)},
            {"params", strings(params)},
            {"valueLen", value ? TextBreaks::graphemeCount(*value) : 0},
            {"text", firstCharacters(text, kTextCut)},
            {"hasSelectedTextRange", attrs.contains(QStringLiteral("AXSelectedTextRange"))},
        };
        if (const auto frame = AccessibleTree::frame(element)) node["frame"] = rectArray(*frame);
        if (params.contains(QStringLiteral("AXBoundsForRange"))) {
            const int characters = TextBreaks::graphemeCount(text);
            addBounds(node, QStringLiteral("bounds_0_1"), AccessibleTree::boundsForRange(element, 1));
            if (characters >= 2)
                addBounds(node, QStringLiteral("bounds_0_n"),
                          AccessibleTree::boundsForRange(element, std::min(characters, 8)));
        }
        nodes.append(node);
        const auto children = AccessibleTree::children(element);
        if (!children) return;
        for (const AccessibleElement& child : *children) walk(child, depth + 1, index);
    }
};

void writeOrSay(const QString& path, const QByteArray& data) {
    const QString reason = AccessibilityTarget::writeOutput(path, data);
    if (!reason.isEmpty()) ModeOutput::errorLine(QStringLiteral("error: ") + reason);
}

void runAXDump(const QString& target, const QString& outPath) {
    if (!Accessibility::isProcessTrusted()) return writeOrSay(outPath, R"({"error":"not trusted"})");
    const auto app = AccessibilityTarget::find(target);
    if (!app) return writeOrSay(outPath, R"({"error":"no such app"})");
    // A longer bound than dictation's: the walk may meet a busy application.
    Accessible::setTimeout(0.5);
    AccessibilityTarget::open(kOpenSeconds);
    Dump dump;
    if (const auto root = AccessibleTree::application(app->pid)) dump.walk(*root, 0, -1);
    const QJsonObject file{{"app", app->name}, {"pid", app->pid}, {"count", dump.nodes.size()}, {"nodes", dump.nodes}};
    writeOrSay(outPath, QJsonDocument(file).toJson(QJsonDocument::Compact));
    ModeOutput::line(QStringLiteral("dumped %1 nodes to %2").arg(dump.nodes.size()).arg(outPath));
}

}  // namespace

QL_DEV_MODE(axDump, "--ax-dump") {
    const QString target = flagIndex + 1 < arguments.size() ? arguments[flagIndex + 1] : QString();
    const QString out =
        ModeOutput::optionValue(arguments, QStringLiteral("--out")).value_or(QStringLiteral("/tmp/axdump.json"));
    runAXDump(target, out);
    return 0;
}
