#pragma once
// The licence terms shipped with the application ("EULA.md"), their version
// and their display form. Values are computed on each use.
#include <QString>
#include <optional>

#include "core/AttributedText.h"

struct Prefs;

namespace Terms {
// The resource read as UTF-8 with its HTML comments (and the white space
// after each) removed; none when it is missing or not UTF-8.
std::optional<QString> text();
std::optional<QString> textOf(const QByteArray& bytes);
std::optional<QString> version();
std::optional<QString> versionOf(const std::optional<QString>& text);
bool needsAcceptance(const Prefs& prefs);
bool needsAcceptance(const std::optional<QString>& version, const Prefs& prefs);
// Lines wrapped at a fixed width become flowing paragraphs; headings, list
// items, quotes, table rows and numbered items keep their own lines.
QString joinedLines(const QString& text);
// The Markdown display form at a reading size for a window.
AttributedText rendered(const QString& text);
// The address named when the terms are missing from this copy.
QString makerSite();
}  // namespace Terms
