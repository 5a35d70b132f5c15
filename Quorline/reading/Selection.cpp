#include "reading/Selection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "core/TextUnits.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/x11/KeyEvent.h"
#include "platform/x11/PrimarySelection.h"
#include "platform/x11/SyntheticKeys.h"

namespace Selection {
namespace {

constexpr int kWaitMs = 400;
constexpr int kPollMs = 15;
constexpr std::uint16_t kKeyC = 8;

std::optional<QString> highlighted() { return PrimarySelection::frontmostText(); }

void postCopy() { SyntheticKeys::post(SyntheticKeys::ownKeyPair(kKeyC, EventFlags::control)); }

}  // namespace

Sources systemSources() { return {&highlighted, &postCopy}; }

std::optional<QString> capture() { return capture(Pasteboard::general(), systemSources()); }

std::optional<QString> capture(Pasteboard& pasteboard, const Sources& sources) {
    if (sources.highlighted) {
        if (auto text = sources.highlighted()) {
            const QString trimmed = TextUnits::trimmedBlanksAndNewlines(*text);
            if (!trimmed.isEmpty()) return trimmed;
        }
    }
    const auto saved = pasteboard.items();
    const long before = pasteboard.changeCount();
    if (sources.postCopy) sources.postCopy();

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs && pasteboard.changeCount() == before) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kPollMs);
        QThread::msleep(kPollMs);
    }
    if (pasteboard.changeCount() == before) return std::nullopt;
    const auto copied = pasteboard.string();
    // The copy was ours: what it replaced comes back, unless the clipboard
    // holds something else by now. (The count is no guide here: one copy by
    // another application may arrive as more than one change notice.) With
    // nothing before, the copied text stays.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!saved.empty() && pasteboard.string() == copied) pasteboard.writeItems(saved);
    if (!copied) return std::nullopt;
    return TextUnits::trimmedBlanksAndNewlines(*copied);
}

}  // namespace Selection
