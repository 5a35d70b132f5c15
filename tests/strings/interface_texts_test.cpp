// Every text the program looks up with L("...") in its sources is in each of
// the four interface-language tables. The keys are read from the sources as
// the compiler sees the literals (adjacent literals joined, escapes
// resolved), the tables with the application's own reader.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "core/L10n.h"

namespace {

const QString kRoot = QStringLiteral(QUORLINE_SOURCE_DIR);

struct Found {
    QString key;
    QString where;  // file:line of the first use
};

// Reads one C++ string literal starting at text[i] == '"'; i ends after it.
std::optional<QString> literal(const QString& text, qsizetype& i) {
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

void skipBlanks(const QString& text, qsizetype& i) {
    while (i < text.size() && text[i].isSpace()) ++i;
}

// The keys of L("…") and L(QStringLiteral("…")) in one source text.
std::vector<std::pair<QString, int>> keysIn(const QString& text) {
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

std::map<QString, Found> sourceKeys() {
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

TEST(InterfaceTexts, TheScanReadsLiteralsAsTheCompilerDoes) {
    const auto keys =
        keysIn(QStringLiteral("a = L(\"Plain\"); b = L(QStringLiteral(\"Say \\\"%@\\\"\"), x);\n"
                              "c = L(\"Two \"\n      \"parts\"); d = UL(\"not a lookup\"); e = L(key);"));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].first, "Plain");
    EXPECT_EQ(keys[1].first, "Say \"%@\"");
    EXPECT_EQ(keys[2].first, "Two parts");
    EXPECT_EQ(keys[2].second, 2);
}

TEST(InterfaceTexts, EveryLookedUpTextIsInEachTable) {
    const auto keys = sourceKeys();
    ASSERT_GT(keys.size(), 100u) << "the scan found too few lookups: is the source folder right?";
    for (const char* language : {"ja", "zh-Hans", "ko", "es"}) {
        QFile f(kRoot + "/resources/" + language + ".lproj/Localizable.strings");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << language;
        const auto table = L10n::parseStrings(f.readAll());
        ASSERT_TRUE(table.has_value()) << language << ": the table does not parse";
        QStringList missing;
        for (const auto& [key, found] : keys)
            if (!table->contains(key)) missing << found.where + "  \"" + key + "\"";
        EXPECT_TRUE(missing.isEmpty()) << language << " lacks " << missing.size() << " texts:\n"
                                       << missing.join("\n").toStdString();
    }
}

}  // namespace
