// What the model wrote again over audio that cannot hold it is named to the
// user whichever decode's text lands: the take's own, the one made again
// without the context it echoed, or the one in a language outside the
// declared ones. A decode whose text does not land names nothing.
#include <gtest/gtest.h>

#include "dictation/DictationController.h"
#include "platform/queues/NotificationCenter.h"
#include "recognition/ScriptedSpeechBackend.h"

namespace {

using Segment = SpeechModelBackend::Segment;

Segment seg(const char* text, double start, double end) {
    return Segment{QString::fromUtf8(text), start, end, 0.1f, {-0.3f, -0.3f}, false};
}

TEST(TakeRepeats, WhatTheModelWroteAgainIsNamedWhicheverDecodesTextLands) {
    // Speech for the take's first three seconds, quiet for the last three.
    std::vector<float> take(6 * 16000, 0.f);
    std::fill(take.begin(), take.begin() + 3 * 16000, 0.1f);
    const char* note = " Meet me at the cafe on Friday.";
    struct Case {
        const char* what;
        std::vector<std::vector<Segment>> decodes;  // in the order they are asked for
        std::optional<QString> context;
        std::optional<QString> outside;
        const char* lands;
        QStringList cut;
    };
    const std::vector<Case> cases = {
        {"the take's own decode",
         {{seg(" Add the milk.", 0, 3), seg(" Add the milk.", 3, 6)}},
         std::nullopt,
         std::nullopt,
         "Add the milk.",
         {"Add the milk."}},
        {"decoded again without the context it echoed",
         {{seg(note, 0, 3), seg(note, 3, 6)}, {seg(" Add the milk.", 0, 3), seg(" Add the milk.", 3, 6)}},
         QString::fromUtf8(note).trimmed(),
         std::nullopt,
         "Add the milk.",
         {"Add the milk."}},
        {"kept in a language outside the declared ones",
         {{seg(" Добавь молоко.", 0, 3), seg(" Добавь молоко.", 3, 6)}},
         std::nullopt,
         QStringLiteral("ru"),
         "Добавь молоко.",
         {"Добавь молоко."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* backend = new ScriptedSpeechBackend();
        WhisperEngine whisper(NotificationCenter::shared(), std::unique_ptr<SpeechModelBackend>(backend));
        {
            std::lock_guard g(backend->lock);
            backend->script.languages = {QStringLiteral("en"), QStringLiteral("ru")};
            for (const auto& segments : c.decodes) backend->script.decodes.push_back(segments);
        }
        Prefs prefs;
        prefs.languages = {LanguagePref{QStringLiteral("en"), Provider::apple, QString()}};
        std::optional<ContextPrompt::Capture> capture;
        if (c.context) capture = ContextPrompt::Capture{QStringLiteral("Notes"), *c.context, std::nullopt, 0};
        const auto decoded = DictationController::decodeTake(whisper, take, QStringLiteral("en"), prefs, std::nullopt,
                                                             capture, true, c.outside);
        EXPECT_EQ(decoded.text.toStdString(), c.lands);
        EXPECT_EQ(decoded.repeats, c.cut);
        std::lock_guard g(backend->lock);
        EXPECT_EQ(backend->script.asked.size(), c.decodes.size());
    }
}

}  // namespace
