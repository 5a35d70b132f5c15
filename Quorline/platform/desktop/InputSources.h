#pragma once
// Keyboard input sources: the input method engine that turns keys into text
// (IBus here, through its `ibus` command; an engine is named by its IBus
// name, such as "hangul"). Without IBus running there is none to find or
// select. Any thread; each call waits at most a few seconds.
#include <QString>
#include <optional>

namespace InputSources {
// The engine in use, or none.
std::optional<QString> current();
// Whether the engine is installed and can be selected.
bool isAvailable(const QString& name);
// Makes the engine the one in use; true when IBus took it.
bool select(const QString& name);
}  // namespace InputSources
