// What the install helper reads of a package before apt may see it: its
// control fields as dpkg-deb prints them, and versions in dpkg's order.
#include <gtest/gtest.h>

#include "DebianVersion.h"
#include "PackageFields.h"

namespace {

// Reduces a comparison to 1, 0 or -1 for the table below. When either text does not parse it
// returns 99, which no row expects in either direction, so a parse failure fails the row instead
// of passing as equal.
int order(const char* a, const char* b) {
    const auto x = DebianVersion::parse(a), y = DebianVersion::parse(b);
    if (!x || !y) return 99;
    const int c = DebianVersion::compare(*x, *y);
    // Only the sign of compare counts: a result of 7 gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
    return (c > 0) - (c < 0);
}

TEST(DebianVersion, OrdersVersionsAsDpkgDoes) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"0.2.0", "0.1.9", 1},     {"0.10", "0.9", 1},       {"1.0~rc1", "1.0", -1},  {"1.0", "1.0+b1", -1},
        {"1:0.1", "0.9", 1},       {"1.0-2", "1.0-10", -1},  {"0.1.0", "0.1.0", 0},   {"01.2", "1.2", 0},
        {"1.0a", "1.0", 1},        {"1.0~~", "1.0~", -1},    {"2.0-1", "2.0", 1},     {"0.1.0-0", "0.1.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        EXPECT_EQ(order(c.a, c.b), c.order);
        EXPECT_EQ(order(c.b, c.a), -c.order);
    }
    // An epoch or revision that is empty, an epoch that is not a number, and characters outside
    // the version alphabet must give no version at all, not a best guess.
    for (const char* bad : {"", "a1.0", "1:", ":1.0", "1.0-", "1.0 2", "x:1.0", "1.0_2", "1-0:2"})
        EXPECT_FALSE(DebianVersion::parse(bad)) << bad;
}

TEST(PackageFields, ReadsNameVersionAndArchitectureOnceEachAndJudgesTheUpdate) {
    const auto f = PackageFields::parse("Package: quorline\nVersion: 0.2.0\nArchitecture: amd64\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->package, "quorline");
    EXPECT_EQ(f->version, "0.2.0");
    EXPECT_EQ(f->architecture, "amd64");
    EXPECT_FALSE(PackageFields::refusal(*f, "quorline", "amd64", "0.1.0"));
    // A refusal is a value and consent is its absence. An equal version is refused, so only a
    // strictly newer one passes.
    EXPECT_TRUE(PackageFields::refusal(*f, "quorline", "amd64", "0.2.0"));
    EXPECT_TRUE(PackageFields::refusal(*f, "quorline", "arm64", "0.1.0"));
    EXPECT_TRUE(PackageFields::refusal(*f, "quorline-speech", "amd64", "0.1.0"));
    // In turn: a missing field, a repeated one, a space inside a value, an indented line and a
    // field beyond the three.
    for (const char* bad : {"Package: quorline\nVersion: 0.2.0\n", "Package: quorline\nPackage: other\nVersion: 1\nArchitecture: all\n",
                            "Package: quor line\nVersion: 0.2.0\nArchitecture: amd64\n",
                            "Package: quorline\n Version: 0.2.0\nArchitecture: amd64\n",
                            "Package: quorline\nVersion: 0.2.0\nArchitecture: amd64\nDepends: evil\n"})
        EXPECT_FALSE(PackageFields::parse(bad)) << bad;
}

}  // namespace
