// The README's example Connect client, taken from the README as it stands and
// run against the application: it is let in, reads its text word by word and
// ends with the session.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

// The Python block after the README's "An example client" paragraph.
QString exampleClient() {
    QFile readme(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../../README.md");
    if (!readme.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("**An example client**"));
    if (at < 0) return {};
    static const QRegularExpression block(QStringLiteral("```python\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const auto m = block.match(text, at);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

TEST_F(TheApplication, TheReadmesExampleClientReadsItsText) {
    const QString code = exampleClient();
    ASSERT_FALSE(code.isEmpty()) << "no example client in the README";
    const QString script = readingtest::homeRoot() + "/example_client.py";
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(code.toUtf8());
    }
    QString discovery;
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(20, &discovery));

    QProcess client;
    client.setProcessEnvironment(environment_);
    client.start(QStringLiteral("/usr/bin/python3"), {script, "Hello from the example. It reads two sentences.", discovery});
    ASSERT_TRUE(client.waitForFinished(120000)) << logTail().toStdString();
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    EXPECT_EQ(client.exitCode(), 0) << out.toStdString() << client.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("word Hello\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("word sentences.") || out.contains("word sentences\n")) << out.toStdString();
    EXPECT_TRUE(out.trimmed().endsWith("ended finished")) << out.toStdString();
    // The grant is kept beside the script for its next run.
    EXPECT_TRUE(QFile::exists(readingtest::homeRoot() + "/example-token"));
}
