// The application started over settings that it cannot read, neither the
// file nor its last good copy: it starts afresh and tells the user so, in a
// notice above the terms that names every damaged file it kept.
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/files/Bundle.h"
#include "support/TempDir.h"
#include "support/WriteFile.h"

namespace {

// Takes the first window of the process whose title matches exactly, so "Quorline" does not also
// find "Quorline Licence Terms".
std::optional<desktop::WindowId> windowTitled(pid_t pid, const QString& title) {
    for (auto w : desktop::windowsOf(pid))
        if (desktop::windowTitle(w) == title) return w;
    return std::nullopt;
}

// Every text the application shows on the accessibility bus, joined.
QString shownTexts(pid_t pid) {
    QStringList texts;
    const auto root = AccessibleTree::application(pid);
    // Empty while the application is not on the bus; the caller polls, so this only means "not
    // yet".
    if (!root) return {};
    std::vector<std::pair<AccessibleElement, int>> todo{{*root, 0}};
    // A depth-first walk with its own stack. It stops after 4000 elements and does not go below
    // depth 30, so a huge tree, or one that leads back into itself, still ends. The last child is
    // taken first, so the texts are not in reading order; the callers only search them.
    for (int seen = 0; !todo.empty() && seen < 4000; ++seen) {
        const auto [element, depth] = todo.back();
        todo.pop_back();
        if (const auto name = AccessibleTree::stringAttribute(element, QStringLiteral("AXTitle"))) texts << *name;
        if (depth > 30) continue;
        if (const auto kids = AccessibleTree::children(element))
            for (const auto& k : *kids) todo.emplace_back(k, depth + 1);
    }
    return texts.join('\n');
}

// The index of the window in the stacking order, or the length of the list when it is not there.
qsizetype placeIn(const std::vector<desktop::WindowId>& stack, desktop::WindowId w) {
    return std::find(stack.begin(), stack.end(), w) - stack.begin();
}

}  // namespace

TEST(DamagedSettings, BothTheFileAndItsCopyDamagedStartAfreshAndSaySoAboveTheTerms) {
    struct Case {
        // Each case gives the bytes of the settings file and of its copy, and whether each is
        // expected to be kept under a name ending in ".bad".
        const char* name;
        QByteArray file, copy;
        bool fileKept, copyKept;
    };
    // The empty file is the one that is not kept, as it has nothing to save. The last case is
    // valid JSON without a settings object, which has to count as damaged too.
    const Case cases[] = {
        {"both cut short", R"({"acceptedTermsVersion": "3", "spe)", R"({"acceptedTermsVersion": "3", "voi)", true,
         true},
        {"an empty file and a copy cut short", "", R"({"acceptedTermsVersion": "3", "spe)", false, true},
        {"JSON that holds no settings in both", "[1, 2]", "null", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so no file kept by an earlier one can satisfy the checks.
        TempDir home(QStringLiteral("ql-damaged-settings-"));
        const QString config = home.file("config/config.json");
        writeFile(config, c.file);
        writeFile(config + ".last-good", c.copy);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORLINE_TEST_HOME"), home.path());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(Bundle::executableDir() + "/Quorline", {});
        ASSERT_TRUE(app.waitForStarted(10000));
        const pid_t pid = pid_t(app.processId());
        // A first start again: the terms, and above them the notice (a
        // message box carries the application's name).
        std::optional<desktop::WindowId> terms, notice;
        // The assignment inside the condition keeps the window that ended the wait. EXPECT is used
        // from here on so that a failure still reaches the kill at the end.
        EXPECT_TRUE(desktop::waitUntil([&] { return bool(terms = windowTitled(pid, "Quorline Licence Terms")); }, 60));
        EXPECT_TRUE(desktop::waitUntil([&] { return bool(notice = windowTitled(pid, "Quorline")); }, 20))
            << "no notice beside the terms";
        if (terms && notice) {
            EXPECT_TRUE(desktop::waitUntil([&] {
                const auto stack = desktop::stackingOrder();
                // A missing notice gets the list's length as its place, which would pass as above
                // the terms: in a stack of 5 with the terms at 2, 5 > 2. The first condition rules
                // that out.
                return placeIn(stack, *notice) < qsizetype(stack.size()) &&
                       placeIn(stack, *notice) > placeIn(stack, *terms);
            })) << "the notice is hidden behind the terms";
        }
        // It names each damaged file where it was kept, and they are there.
        QString texts;
        // Keeps the last texts read even if the wait runs out, so the checks below can print them.
        desktop::waitUntil([&] { return (texts = shownTexts(pid)).contains("could not be read"); }, 20);
        // The two names cannot be mistaken for each other: "config.json.bad" is not part of
        // "config.json.last-good.bad".
        EXPECT_EQ(texts.contains(config + ".bad"), c.fileKept) << texts.toStdString();
        EXPECT_EQ(texts.contains(config + ".last-good.bad"), c.copyKept) << texts.toStdString();
        desktop::screenshot().save(home.path() + "/../ql-damaged-settings-notice.png");
        EXPECT_TRUE(desktop::waitUntil([&] { return QFile::exists(config + ".last-good.bad") == c.copyKept; }));
        if (c.fileKept) {
            EXPECT_TRUE(desktop::waitUntil([&] { return QFile::exists(config + ".bad"); }));
        }
        QFile kept(config + ".last-good.bad");
        if (c.copyKept && kept.open(QIODevice::ReadOnly)) {
            // The kept copy must hold the damaged bytes unchanged, so that the user can still
            // recover something from it.
            EXPECT_EQ(kept.readAll(), c.copy);
        }
        // The application is still waiting at its terms, so it is killed; waiting for its end
        // keeps it from using the home while that is removed.
        app.kill();
        app.waitForFinished(5000);
    }
}
