// The browsers' native-messaging manifests: any bytes at a manifest's path
// are asked whether they are ours, and a manifest made for any bridge path
// and extension ids reads back as ours with that path; the path quoted for
// the development wrapper's shell line unquotes to itself.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "connect/BrowserHosts.h"

QUORLINE_FUZZ_INITIALIZE

namespace {

// The shell's reading of a word of single-quoted pieces and backslashed quotes.
std::optional<QString> unquoted(const QString& word) {
    QString out;
    for (qsizetype i = 0; i < word.size();) {
        if (word[i] == '\'') {
            const qsizetype end = word.indexOf('\'', i + 1);
            if (end < 0) return std::nullopt;
            out += word.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (word[i] == '\\' && i + 1 < word.size()) {
            out += word[i + 1];
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = FuzzInputFile::write(QStringLiteral("manifest.json"), bytes);
    if (path.isEmpty()) return 0;
    (void)BrowserHosts::isOurs(path);

    QStringList lines = QString::fromUtf8(bytes).split('\n');
    const QString executable = lines.takeFirst();
    const QByteArray made = BrowserHosts::manifest(executable, lines);
    const nlohmann::json parsed = nlohmann::json::parse(made.toStdString(), nullptr, false);
    if (!parsed.is_object() || parsed.value("path", std::string("\x01")) != executable.toStdString()) std::abort();
    if (!parsed["allowed_origins"].is_array() || parsed["allowed_origins"].size() != size_t(lines.size())) std::abort();
    if (FuzzInputFile::write(QStringLiteral("manifest.json"), made) != path || !BrowserHosts::isOurs(path)) std::abort();
    if (unquoted(BrowserHosts::shellQuote(executable)) != executable) std::abort();
    return 0;
}
