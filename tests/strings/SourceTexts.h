#pragma once
// The interface texts of the sources and tables, read for the string checks:
// the keys of L("...") as the compiler sees the literals (adjacent literals
// joined, escapes resolved), and the translation tables with the
// application's own reader.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <map>
#include <optional>
#include <vector>

#include "core/L10n.h"

namespace sourcetexts {

inline const QString kRoot = QStringLiteral(QUORLINE_SOURCE_DIR);

struct Found {
    QString key;
    QString where;  // file:line of the first use
};

// Reads one C++ string literal starting at text[i] == '"'; i ends after it.
inline std::optional<QString> literal(const QString& text, qsizetype& i) {
    QString out;
    for (++i; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i].unicode()) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case 'u':
            out += QChar(text.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
            break;
        default: return std::nullopt;  // an escape no interface text uses
        }
    }
    return std::nullopt;
}

inline void skipBlanks(const QString& text, qsizetype& i) {
    while (i < text.size() && text[i].isSpace()) ++i;
}

// The keys of L("…") and L(QStringLiteral("…")) in one source text.
inline std::vector<std::pair<QString, int>> keysIn(const QString& text) {
    static const QRegularExpression call(QStringLiteral("(?<![A-Za-z0-9_:.>])L\\(\\s*(QStringLiteral\\(\\s*)?\""));
    std::vector<std::pair<QString, int>> keys;
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        qsizetype i = m.capturedEnd() - 1;
        QString key;
        bool ok = true;
        while (i < text.size() && text[i] == '"') {
            const auto part = literal(text, i);
            if (!part) {
                ok = false;
                break;
            }
            key += *part;
            skipBlanks(text, i);
        }
        if (ok) keys.emplace_back(key, int(text.left(m.capturedStart()).count('\n')) + 1);
    }
    return keys;
}

inline std::map<QString, Found> sourceKeys() {
    std::map<QString, Found> all;
    for (const char* folder : {"Quorline", "bridge", "extension"}) {
        QDirIterator it(kRoot + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The self-checks feed made-up keys to the lookup itself.
            if (path.contains("/selfcheck/") || path.contains("/connect-selfcheck/") || path.endsWith("/L10n.h") ||
                path.endsWith("/L10n.cpp"))
                continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            for (const auto& [key, line] : keysIn(QString::fromUtf8(f.readAll())))
                all.emplace(key, Found{key, path.mid(kRoot.size() + 1) + ":" + QString::number(line)});
        }
    }
    return all;
}

inline const char* const kTableLanguages[] = {"ja", "zh-Hans", "ko", "es"};

// A language's table, none when it does not parse.
inline std::optional<L10n::Table> table(const QString& language) {
    QFile f(kRoot + "/resources/" + language + ".lproj/Localizable.strings");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return L10n::parseStrings(f.readAll());
}

}  // namespace sourcetexts
