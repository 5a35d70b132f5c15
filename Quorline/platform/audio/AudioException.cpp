/*
 * Runs a block and turns what it throws into a single text.
 */
#include "platform/audio/AudioException.h"

#include <QString>

namespace {
QString described(const QString& name, const QString& reason) {
    return QStringLiteral("%1: %2").arg(name, reason.isEmpty() ? QStringLiteral("(no reason)") : reason);
}
}  // namespace

std::optional<QString> QLCatchException(const std::function<void()>& block) noexcept {
    try {
        if (block) block();
        return std::nullopt;
    } catch (const AudioException& e) {
        // Caught before std::exception, its base: there the text would come out as
        // "std::exception: name: reason" instead of "name: reason".
        return described(e.name(), e.reason());
    } catch (const std::exception& e) {
        return described(QStringLiteral("std::exception"), QString::fromUtf8(e.what()));
    } catch (...) {
        return described(QStringLiteral("unknown exception"), QString());
    }
}
