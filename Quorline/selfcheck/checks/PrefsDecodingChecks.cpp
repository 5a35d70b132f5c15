// Tolerant decoding of the settings file and the dictation languages derived
// from the reading languages. Touches no file.
#include "core/Prefs.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace {
std::optional<Prefs> decode(const char* text) { return Prefs::decode(QByteArray(text)); }
}  // namespace

QL_CHECK_GROUP(prefsDecoding) {
    using UnitTests::check;

    check("an empty config decodes", decode("{}").has_value());
    check("unknown keys are ignored", decode(R"({"someFutureKey": 3, "speed": 1.2})").has_value());
    // Both conditions count: decoding as a whole must succeed despite the string in "speed", and
    // the valid false beside it must still arrive.
    auto wrongTyped = decode(R"({"speed": "fast", "removeFillers": false})");
    check("one wrong-typed field does not reset the rest", wrongTyped && !wrongTyped->removeFillers);

    Prefs p;
    // en-US and en-GB share the prefix "en", so three entries give two languages, in the order
    // they were declared.
    p.languages = {{"en-US", Provider::kokoro, "af_bella"},
                   {"en-GB", Provider::kokoro, "bf_emma"},
                   {"ko-KR", Provider::supertonic, "st_ko_F3"}};
    const QStringList collapsed = p.dictationLanguages();
    check("dictation languages collapse regions", collapsed == QStringList{"en", "ko"},
          [&] { return Describe::textList(collapsed); });
    // An empty list must not lead to an empty result, so dictation still has one language to work
    // with.
    p.languages.clear();
    check("no languages declared dictates English", p.dictationLanguages() == QStringList{"en"});
}
