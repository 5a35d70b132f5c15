// Another application's declaration that it takes the read shortcut: any
// bytes read as its desktop entry (the X-Quorline-Connect- keys), and the
// wake URLs built from what it declares; a URL that is made is the scheme's
// and holds the request id only as the addressing value allows.
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "connect/HotkeyDeclaration.h"
#include "platform/desktop/DesktopEntry.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = FuzzInputFile::write(QStringLiteral("declaring.desktop"), data, size);
    if (path.isEmpty()) return 0;
    const auto entry = DesktopEntry::read(path);
    if (!entry) return 0;
    const auto declaration = HotkeyDeclaration::fromDesktopEntryKeys(entry->extensionKeys);
    if (!declaration) return 0;
    (void)declaration->usable();
    const QString requestId = entry->name;
    const bool validId = HotkeyDeclaration::isValidRequestId(requestId);
    const auto printable = [](const QString& url) {
        return std::all_of(url.begin(), url.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    };
    for (const qint64 version : declaration->versions) {
        if (!declaration->wakeURLScheme) break;
        const QString& scheme = *declaration->wakeURLScheme;
        const auto url = HotkeyDeclaration::wakeURL(scheme, requestId, version);
        if (!url) continue;
        // Only the scheme's own URL, the request id escaped within it.
        if (!HotkeyDeclaration::isValidScheme(scheme) || !url->startsWith(scheme + "://") || !printable(*url))
            std::abort();
    }
    if (HotkeyDeclaration::wakeURL(entry->exec, requestId) && !validId) std::abort();
    if (const auto addressed = HotkeyDeclaration::addressing(entry->exec, entry->icon, entry->name))
        if (!addressed->startsWith(entry->exec) || addressed->contains('#')) std::abort();
    return 0;
}
