/*
 * Serves the rendering modes in two ways: a fixed table says by flag what a mode needs, and small
 * helpers prepare its run and report how it ended. The table is built on first use and lives until
 * the program ends, so the pointers find() returns stay valid. The helpers keep no state of their
 * own, but the language and catalogue steps change shared objects and so belong before the
 * drawing.
 */
#include "devtools/RenderingModes.h"

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <memory>

#include "core/L10n.h"
#include "core/Log.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/VoiceCatalog.h"

namespace RenderingModes {

const std::vector<Mode>& table() {
    static const std::vector<Mode> modes = {
        {"--voice-picker-png", false, true, true, false},   {"--welcome-png", false, true, true, false},
        {"--menubar-png", true, false, false, false},       {"--halo-png", true, false, false, false},
        {"--connect-pill-png", true, false, false, true},   {"--connect-consent-png", true, false, false, true},
        {"--shortcut-png", true, true, false, false},       {"--settings-png", true, true, true, false},
        {"--upgrade-alert-png", true, false, false, false}, {"--review-png", true, false, false, false},
        {"--home-png", true, false, true, false},           {"--reader-png", false, false, true, false},
        {"--reader-bar-png", true, false, true, false},     {"--halo-demo", false, true, false, false},
    };
    return modes;
}

// An unlisted flag gives null, which the caller has to test for.
const Mode* find(const QString& flag) {
    for (const Mode& m : table())
        if (flag == QLatin1String(m.flag)) return &m;
    return nullptr;
}

bool ensureApplication() { return QApplication::instance() != nullptr; }

bool hasWord(const QStringList& arguments, const QString& word) { return arguments.mid(1).contains(word); }

std::optional<QString> keyed(const QStringList& arguments, const QString& key) {
    const QString prefix = key + u'=';
    // Starts at 1 to pass over the program's name. "lang=" with nothing after it yields an empty
    // string, not nullopt.
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(prefix)) return arguments[i].mid(prefix.size());
    return std::nullopt;
}

void applyLanguageOption(const QStringList& arguments) {
    const auto code = keyed(arguments, QStringLiteral("lang"));
    if (!code) return;
    L10n::use(AppLanguage::fromRawValue(*code).value_or(AppLanguage::english));
}

bool waitForCatalogue(double limitSeconds) {
    // Held by the refresh callback too, so a refresh that ends after the limit still has a flag to
    // set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    VoiceCatalog::shared().refresh([done] { done->store(true); });
    const bool finished = RunLoop::spinUntil([done] { return done->load(); }, limitSeconds, 0.05);
    if (!finished)
        Log::write(QStringLiteral("render: voice catalogue still refreshing after %1 s; going on with what it holds")
                      .arg(limitSeconds));
    return finished;
}

int result(bool written, const QString& value) {
    const QByteArray line = (written ? QStringLiteral("wrote ") + value : QStringLiteral("could not render")).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return written ? 0 : 1;
}

}  // namespace RenderingModes
