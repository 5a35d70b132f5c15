// The install helper's PolicyKit action as the package installs it: pkexec
// finds it by the helper's installed path, so the password is asked for in
// words that say a Quorline update is being installed, in each interface
// language.
#include <QFile>
#include <QMap>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

TEST(PolkitAction, TheHelpersOwnActionSaysAQuorlineUpdateIsBeingInstalledInEachLanguage) {
    QFile f(QStringLiteral(QUORLINE_POLKIT_ACTION));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QMap<QString, QString> messages;
    QString execPath, allowActive;
    int actions = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString lang = xml.attributes().value(QStringLiteral("xml:lang")).toString();
        if (xml.name() == QLatin1String("action")) ++actions;
        else if (xml.name() == QLatin1String("message")) messages[lang] = xml.readElementText();
        else if (xml.name() == QLatin1String("allow_active")) allowActive = xml.readElementText();
        else if (xml.name() == QLatin1String("annotate") &&
                 xml.attributes().value(QStringLiteral("key")) == QLatin1String("org.freedesktop.policykit.exec.path"))
            execPath = xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(execPath, QUORLINE_UPDATE_HELPER_PATH);
    // The administrator's password each time, never a remembered one.
    EXPECT_EQ(allowActive, "auth_admin");
    EXPECT_TRUE(messages.value({}).contains("Quorline is installing an update")) << messages.value({}).toStdString();
    for (const char* lang : {"ja", "zh_CN", "ko", "es"}) {
        SCOPED_TRACE(lang);
        const QString text = messages.value(QString::fromLatin1(lang));
        EXPECT_TRUE(text.contains("Quorline")) << text.toStdString();
        EXPECT_NE(text, messages.value({}));
    }
}

}  // namespace
