// A stream's draft stands for the take only when the recogniser decoded it
// with the very prompt the take's decode gives the rest; the two sides
// build that prompt each in its own language. Here the recogniser's own
// rule (whisper_stream.prompt_after, run by Python from the folder the
// application starts the recogniser from) and WhisperEngine::promptAfter are
// given the same cases and must agree on every one.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "recognition/WhisperEngine.h"
#include "support/PythonModule.h"

namespace {

struct Case {
    const char* prompt;
    std::vector<const char*> said;  // the segments' texts, as the stream's windows decoded them
};

TEST(StreamPrompt, TheRecogniserAndTheApplicationBuildTheSamePromptAfterAStreamsWindows) {
    const std::vector<Case> cases = {
        {"", {}},
        {"Glossary: Qt, ICU.", {}},
        {"", {" Hello", " world."}},
        {"Glossary: Qt, ICU.", {" Hello", " world."}},
        {"  a padded prompt  ", {"  two  ", " blanks "}},
        {"Glossary: 東京.", {"こんにちは", "。"}},
        {"ideographic", {"\u3000全角\u3000"}},
        {"no-break", {" a\u00a0"}},
        {"line\u2028", {" a", "\u2029"}},
        {"tab\t", {"\n a\r\n"}},
        // What Python's strip takes for blanks and Qt's trimmed does not.
        {"units", {" a\x1f"}},
        {"\x1c", {" b\x1e"}},
    };
    QJsonArray asked;
    std::vector<QString> ours;
    for (const Case& c : cases) {
        QJsonArray said;
        std::vector<SpeechModelBackend::Segment> segments;
        for (const char* text : c.said) {
            said.append(QJsonObject{{"text", QString::fromUtf8(text)}});
            SpeechModelBackend::Segment segment;
            segment.text = QString::fromUtf8(text);
            segments.push_back(segment);
        }
        asked.append(QJsonObject{{"prompt", QString::fromUtf8(c.prompt)}, {"said", said}});
        ours.push_back(WhisperEngine::promptAfter(QString::fromUtf8(c.prompt), segments));
    }

    const QString folder = QFileInfo(bundledResource(QStringLiteral("whisper_stream.py"), kRecogniserFolder)).path();
    ASSERT_TRUE(QFileInfo(folder + "/whisper_stream.py").isFile()) << folder.toStdString();
    const auto python = pythonmodule::run(
        folder,
        "import whisper_stream\n"
        "cases = json.load(sys.stdin)\n"
        "json.dump([whisper_stream.prompt_after(c['prompt'], c['said']) for c in cases], sys.stdout)\n",
        QJsonDocument(asked).toJson());
    ASSERT_TRUE(python.ok) << python.error.toStdString();
    const QJsonArray theirs = QJsonDocument::fromJson(python.output).array();
    ASSERT_EQ(theirs.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(theirs.at(qsizetype(i)).toString(), ours[i])
            << "case " << i << ": the recogniser's prompt and the take's differ, so its draft would never stand";
}

}  // namespace
