// --voice-picker-png as a user runs it: the result line and exit status, and
// a picture of the picker in each appearance.
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

TEST(VoicePickerPng, WritesThePictureOrSaysItCouldNot) {
    TempDir home;
    TempDir out;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home.file("config"));
    QFile config(home.file("config/config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"languages":[{"code":"en-GB","provider":"apple","voice":"gmw/en-GB-x-rp"}]})");
    config.close();

    for (const char* look : {"light", "dark"}) {
        const QString path = out.file(QString::fromLatin1(look) + ".png");
        const ProcessResult r = runQuorline({"--voice-picker-png", path, look}, env);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "wrote " + path + "\n");
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << look;
        EXPECT_EQ(image.size(), QSize(640, 1640));
        // The chosen British voice is marked on the accent fill somewhere in the list.
        bool accent = false;
        for (int y = 200; y < 1600 && !accent; y += 4) accent = image.pixelColor(40, y) == QColor(0xD6, 0xF3, 0x44);
        EXPECT_TRUE(accent) << look;
    }
    const ProcessResult bad = runQuorline({"--voice-picker-png", out.file("no/such/folder.png")}, env);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, QStringLiteral("could not render\n"));
}
