// The release the feed offers is one the install helper takes: the feed's
// order and dpkg's part on letter suffixes and revisions, and a release they
// judge differently against the installed version is left out.
#include <QSet>
#include <gtest/gtest.h>

#include "platform/update/UpdateFeed.h"

namespace {

TEST(UpdateFeedOffer, OnlyAReleaseBothOrdersJudgeAlikeAgainstTheInstalledVersion) {
    struct Case {
        const char* installed;
        std::vector<const char*> feed;
        const char* offered;  // none: nullptr
    } cases[] = {
        // dpkg: "1.0" is older than "1.0b1", the feed's order calls it newer.
        {"1.0b1", {"1.0"}, nullptr},
        {"1.0b1", {"1.0", "1.0b2"}, "1.0b2"},
        // dpkg: a revision is newer, the feed's order calls it equal or older.
        {"0.2.0", {"0.2.0-1"}, nullptr},
        {"1.0", {"1.0b1"}, nullptr},
        // What dpkg cannot read is never installed.
        {"0.1.0", {"0.2_0", "0.2.0 beta"}, nullptr},
        {"0.1.0", {"0.2.0", "0.3.0b1", "0.1.5"}, "0.3.0b1"},
        {"0.2.0-1", {"0.2.0-2", "0.2.0"}, "0.2.0-2"},
        {"0.1.0", {"1:0.0.1", "0.9"}, "1:0.0.1"},
        // Equal or older in both: offered as now, and then found not newer.
        {"0.2.0", {"0.1.9"}, "0.1.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("installed ") + c.installed);
        std::vector<UpdateItem> items;
        for (const char* v : c.feed) {
            UpdateItem i;
            i.version = QString::fromLatin1(v);
            items.push_back(i);
        }
        const auto pick = UpdateFeed::newestInstallable(items, {}, QStringLiteral("amd64"), c.installed);
        EXPECT_EQ(pick ? pick->version.toStdString() : std::string("none"), c.offered ? c.offered : "none");
    }
}

}  // namespace
