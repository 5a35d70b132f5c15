// The application started over settings that it cannot read, neither the
// file nor its last good copy: it starts afresh and tells the user so.
#include <QProcess>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "platform/files/Bundle.h"
#include "support/TempDir.h"
#include "support/WriteFile.h"

namespace {

// The application's windows with that title.
int windowsTitled(pid_t pid, const QString& title) {
    int count = 0;
    for (auto w : desktop::windowsOf(pid))
        if (desktop::windowTitle(w) == title) ++count;
    return count;
}

}  // namespace

TEST(DamagedSettings, BothTheFileAndItsCopyDamagedStartAfreshAndSaySo) {
    struct Case {
        const char* name;
        QByteArray file, copy;
    };
    const Case cases[] = {
        {"an empty file and a copy cut short", "", R"({"acceptedTermsVersion": "3", "spe)"},
        {"JSON that holds no settings in both", "[1, 2]", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home(QStringLiteral("ql-damaged-settings-"));
        writeFile(home.file("config/config.json"), c.file);
        writeFile(home.file("config/config.json.last-good"), c.copy);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORLINE_TEST_HOME"), home.path());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(Bundle::executableDir() + "/Quorline", {});
        ASSERT_TRUE(app.waitForStarted(10000));
        const pid_t pid = pid_t(app.processId());
        // A first start again: the terms, and beside them the notice (a
        // message box carries the application's name).
        EXPECT_TRUE(desktop::waitUntil([&] { return windowsTitled(pid, "Quorline Licence Terms") == 1; }, 60));
        EXPECT_TRUE(desktop::waitUntil([&] { return windowsTitled(pid, "Quorline") == 1; }, 20))
            << "no notice beside the terms";
        desktop::screenshot().save(home.path() + "/../ql-damaged-settings-notice.png");
        app.kill();
        app.waitForFinished(5000);
    }
}
