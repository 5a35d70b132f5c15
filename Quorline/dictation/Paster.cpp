#include "dictation/Paster.h"

#include "core/Log.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/SyntheticKeys.h"
#include "platform/TextBreaks.h"

namespace Paster {
namespace {
constexpr double kRestoreDelay = 0.5;
constexpr std::uint16_t kKeyV = 9;
}  // namespace

std::vector<KeyEvent> commandV() { return SyntheticKeys::ownKeyPair(kKeyV, EventFlags::control); }

bool paste(const QString& take, bool trusted, Pasteboard& pasteboard, bool keepOnClipboard,
           const PostEvents& postEvents) {
    auto snapshot = pasteboard.items();
    pasteboard.clearContents();
    pasteboard.setString(take);
    const long remembered = pasteboard.changeCount();
    if (!trusted) {
        Log::write(QStringLiteral("paste: Accessibility NOT trusted — left text in clipboard, no Ctrl+V sent"));
        return false;
    }
    const auto keys = commandV();
    if (postEvents) postEvents(keys);
    else SyntheticKeys::post(keys);
    Log::write(QStringLiteral("paste: sent Ctrl+V (%1 chars)").arg(TextBreaks::graphemeCount(take)));
    if (keepOnClipboard) return true;
    Pasteboard* board = &pasteboard;
    MainQueue::after(kRestoreDelay, [board, remembered, snapshot = std::move(snapshot)] {
        if (board->changeCount() != remembered) return;
        board->clearContents();
        if (!snapshot.empty()) board->writeItems(snapshot);
    });
    return true;
}

}  // namespace Paster
