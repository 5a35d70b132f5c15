// Limits and records: defaults, keyed forms, the state file's date form.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "connect/ConnectRecords.h"

namespace {

TEST(ConnectRecords, LimitsAndRates) {
    // The size with the first and last names pins the ends of the list, so adding a capability
    // means changing this test too.
    EXPECT_EQ(ConnectLimits::serverCapabilities().size(), 8u);
    EXPECT_EQ(ConnectLimits::serverCapabilities().front(), "word-events");
    EXPECT_EQ(ConnectLimits::serverCapabilities().back(), "hotkey-routing");
    // A rate outside the range moves to the nearer end, 5.0 to 4.0 and 0.1 to 0.25. Both ends
    // belong to the range, so 4.0 is contained and 4.0001 is not.
    EXPECT_EQ(ConnectLimits::rateRange.clamped(5.0), 4.0);
    EXPECT_EQ(ConnectLimits::rateRange.clamped(0.1), 0.25);
    EXPECT_TRUE(ConnectLimits::rateRange.contains(0.25));
    EXPECT_TRUE(ConnectLimits::rateRange.contains(4.0));
    EXPECT_FALSE(ConnectLimits::rateRange.contains(4.0001));
}

TEST(ConnectRecords, SettingsDefaultsAndKeyedForm) {
    EXPECT_EQ(ConnectSettings{}, (ConnectSettings{true, true, "selection", true}));
    auto read = ConnectSettings::fromKeyed(
        nlohmann::json::parse(R"({"enabled": false, "routeHotkey": true, "prefer": "document", "showControls": false})"));
    EXPECT_EQ(read, (ConnectSettings{false, true, "document", false}));
    EXPECT_EQ(ConnectSettings::fromKeyed(nlohmann::json::parse(read->toKeyed().dump())), read);
    // The keyed form lists its keys in field order, not sorted as in the state file, so the
    // comparison is on the dumped text.
    EXPECT_EQ(read->toKeyed().dump(), R"({"enabled":false,"routeHotkey":true,"prefer":"document","showControls":false})");
    // Every key is required, with its type.
    EXPECT_EQ(ConnectSettings::fromKeyed(nlohmann::json::parse(R"({"enabled": false, "routeHotkey": true, "prefer": "document"})")),
              std::nullopt);
    // The number 0 is not taken for false.
    EXPECT_EQ(ConnectSettings::fromKeyed(
                  nlohmann::json::parse(R"({"enabled": 0, "routeHotkey": true, "prefer": "document", "showControls": true})")),
              std::nullopt);
}

TEST(ConnectRecords, SessionPhaseStrings) {
    EXPECT_EQ(sessionPhaseFromString("paused"), SessionPhase::paused);
    EXPECT_EQ(sessionPhaseFromString("ended"), SessionPhase::ended);
    // Matching is exact, capitals included, and an unknown word gives nullopt, not some default
    // phase.
    EXPECT_EQ(sessionPhaseFromString("Paused"), std::nullopt);
    EXPECT_EQ(sessionPhaseFromString("stopped"), std::nullopt);
    EXPECT_EQ(toString(SessionPhase::loading), "loading");
}

TEST(ConnectRecords, DatesAreWholeSecondsInUtc) {
    // The extra 123 ms must vanish from the text.
    const QDateTime withMs = QDateTime::fromMSecsSinceEpoch(4070908800123LL, Qt::UTC);  // 2099-01-01
    EXPECT_EQ(ConnectDate::format(withMs), "2099-01-01T00:00:00Z");
    // Two hours east of UTC the same instant reads 02:00, so format has to convert to UTC before
    // it writes the Z.
    EXPECT_EQ(ConnectDate::format(withMs.toTimeZone(QTimeZone(7200))), "2099-01-01T00:00:00Z");
    EXPECT_EQ(ConnectDate::parse("2099-01-01T00:00:00Z"), QDateTime::fromMSecsSinceEpoch(4070908800000LL, Qt::UTC));
    EXPECT_EQ(ConnectDate::parse("2099-01-01T02:00:00+02:00"), ConnectDate::parse("2099-01-01T00:00:00Z"));
    // Refused in turn: no zone, a space for the T, a fraction, month 13, 30 February, a word, and
    // empty text.
    for (const char* bad : {"2099-01-01T00:00:00", "2099-01-01 00:00:00Z", "2099-01-01T00:00:00.5Z", "2099-13-01T00:00:00Z",
                            "2099-02-30T00:00:00Z", "yesterday", ""})
        EXPECT_EQ(ConnectDate::parse(bad), std::nullopt) << bad;
}

TEST(ConnectRecords, GrantKeyedFormNeedsAllSixKeys) {
    const QDateTime t = *ConnectDate::parse("2030-05-06T07:08:09Z");
    // The two dates differ by five seconds, so a mix-up of createdAt and lastUsedAt would break
    // the round trip.
    const GrantRecord g{QString(64, 'a'), "com.example.reader", "unverified:com.example.reader", "Reader", t, t.addSecs(5)};
    EXPECT_EQ(GrantRecord::fromKeyed(g.toKeyed()), g);
    for (const char* key : {"id", "clientId", "identity", "name", "createdAt", "lastUsedAt"}) {
        // A fresh copy for each pass, so exactly one key is missing at a time.
        nlohmann::json j = g.toKeyed();
        j.erase(key);
        EXPECT_EQ(GrantRecord::fromKeyed(j), std::nullopt) << key;
    }
    nlohmann::json badDate = g.toKeyed();
    badDate["createdAt"] = 12;
    EXPECT_EQ(GrantRecord::fromKeyed(badDate), std::nullopt);
}

}  // namespace
