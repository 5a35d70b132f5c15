// Every text the program looks up with L("...") in its sources is in each of
// the four interface-language tables. The keys are read from the sources as
// the compiler sees the literals (adjacent literals joined, escapes
// resolved), the tables with the application's own reader.
#include <gtest/gtest.h>
#include <set>

#include "SourceTexts.h"

namespace {

using namespace sourcetexts;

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
    for (const char* language : kTableLanguages) {
        const auto table = sourcetexts::table(language);
        ASSERT_TRUE(table.has_value()) << language << ": the table does not read or parse";
        QStringList missing;
        for (const auto& [key, found] : keys)
            if (!table->contains(key)) missing << found.where + "  \"" + key + "\"";
        EXPECT_TRUE(missing.isEmpty()) << language << " lacks " << missing.size() << " texts:\n"
                                       << missing.join("\n").toStdString();
    }
}

// The English texts keep one spelling for a word that has two: the British
// "-ise" forms the rest of the interface uses.
TEST(InterfaceTexts, EnglishTextsSpellRecogniseOneWay) {
    QStringList mixed;
    for (const auto& [key, found] : sourceKeys())
        if (key.contains(QLatin1String("recogniz"), Qt::CaseInsensitive)) mixed << found.where + "  \"" + key + "\"";
    EXPECT_TRUE(mixed.isEmpty()) << "spelt with -ize:\n" << mixed.join("\n").toStdString();
}

}  // namespace
