// Every rule by which a dictated take gets a leading space, by example; the
// read before the caret; and the insertion memory.
#include <memory>

#include "dictation/HotkeyMonitor.h"
#include "dictation/InsertionMemory.h"
#include "dictation/LiveTyper.h"
#include "dictation/TakeSpacing.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace {

struct SpaceCase {
    QString name;
    std::optional<QString> before;
    QString take;
};

void checkSpace(const QString& name, const std::optional<QString>& before, const QString& take) {
    const bool wantSpace = name.startsWith(QLatin1String("space:"));
    UnitTests::check(name, TakeSpacing::needsSpace(before, take) == wantSpace, [&] {
        return (before ? Describe::optional(Describe::debugQuoted(*before)) : QStringLiteral("nil")) +
               QStringLiteral(" + ") + Describe::debugQuoted(take);
    });
}

void checkSpaces(const std::vector<SpaceCase>& cases) {
    for (const SpaceCase& c : cases) checkSpace(c.name, c.before, c.take);
}

void englishSpacing() {
    checkSpace("space: en after a period (Pim's take)", QStringLiteral("My name is Tove."),
               QStringLiteral("I live in Marrowbyton."));
    for (const char* mark : {"!", "?", ",", ":", ";"})
        checkSpace(QStringLiteral("space: en after ") + mark, QStringLiteral("Wait") + mark,
                   QStringLiteral("Then go."));
    checkSpaces({
        {"space: en after a closing curly quote", QStringLiteral("He said \u201Chi.\u201D"), "Then he left."},
        {"space: en after a closing straight quote", QStringLiteral("He said \"hi.\""), "Then he left."},
        {"space: en after a closing bracket", QStringLiteral("It works (mostly)"), "and ships."},
        {"space: en after an apostrophe ending a word", QStringLiteral("the students'"), "books"},
        {"space: en mid-sentence, letter then letter", QStringLiteral("I went to the"), "store yesterday."},
        {"space: en mid-sentence, digit then letter", QStringLiteral("Room 12"), "is free."},
        {"space: en before a digit", QStringLiteral("We need"), "3 more chairs."},
        {"space: en before an opening quote", QStringLiteral("He said:"), "\"Hello.\""},
        {"space: en before an opening bracket", QStringLiteral("Done."), "(Mostly.)"},
        {"no space: empty field", QString(""), "Hello."},
        {"no space: nothing known before the caret", std::nullopt, "Hello."},
        {"no space: after a space", QStringLiteral("My name is Tove. "), "I live here."},
        {"no space: after a newline", QStringLiteral("Dear Pim,\n"), "Thanks for the note."},
        {"no space: after a tab", QStringLiteral("Name:\t"), "Tove"},
        {"no space: after a no-break space", QStringLiteral("Tove.\u00A0"), "I live here."},
        {"no space: after an opening bracket", QStringLiteral("It works ("), "mostly)"},
        {"no space: after an opening curly quote", QStringLiteral("He said \u201C"), "hi"},
        {"no space: after an opening straight quote", QStringLiteral("He said \""), "hi"},
    });
    for (const QString mark : {",", ".", "?", "!", "\u2026", ";", ":", "-", ")"})
        checkSpace(QStringLiteral("no space: before a take starting with ") + mark, QStringLiteral("My name is Tove"),
                   mark + QStringLiteral(" and more"));
    checkSpaces({
        {"no space: before an opening quote with no word after it", QStringLiteral("Tove."), "\""},
        {"no space: before an empty take", QStringLiteral("Tove."), ""},
    });
}

void asianSpacing() {
    checkSpaces({
        {"space: ko after a period", QStringLiteral("제 이름은 핌입니다."), QStringLiteral("매로비에 살아요.")},
        {"space: ko two takes mid-sentence", QStringLiteral("안녕하세요"), QStringLiteral("반갑습니다.")},
        {"space: ko then en", QStringLiteral("네, 알겠습니다."), "Thanks."},
        {"space: en then ko", QStringLiteral("My name is Tove."), QStringLiteral("저는 핌입니다.")},
        {"no space: ja after 。", QStringLiteral("私はピムです。"), QStringLiteral("マロービーに住んでいます。")},
        {"no space: ja two takes mid-sentence", QStringLiteral("私はピムです"),
         QStringLiteral("よろしくお願いします。")},
        {"no space: ja after a full-width ！", QStringLiteral("本当！"), QStringLiteral("すごいですね。")},
        {"no space: ja after a full-width ？", QStringLiteral("本当？"), QStringLiteral("はい。")},
        {"no space: ja after 、", QStringLiteral("はい、"), QStringLiteral("そうです。")},
        {"no space: ja after a closing 」", QStringLiteral("「はい」"), QStringLiteral("と言った。")},
        {"no space: ja before 「", QStringLiteral("彼は"), QStringLiteral("「はい」と言った。")},
        {"no space: ja before a full-width digit", QStringLiteral("会議は"), QStringLiteral("３時からです。")},
        {"no space: ja across an ASCII digit", QStringLiteral("会議は3"), QStringLiteral("時からです。")},
        {"no space: ja before an ASCII digit and kana", QStringLiteral("会議は"), QStringLiteral("3時からです。")},
        {"no space: ja katakana with ー", QStringLiteral("コーヒー"), QStringLiteral("ください。")},
        {"no space: zh after 。", QStringLiteral("我们下周发布。"), QStringLiteral("请准备好。")},
        {"no space: zh after a full-width ，", QStringLiteral("你好，"), QStringLiteral("我是阿岚。")},
        {"no space: zh mid-sentence", QStringLiteral("我们"), QStringLiteral("明天见。")},
        {"space: ja then en", QStringLiteral("私はピムです"), "My name is Tove."},
        {"space: ja 。 then en", QStringLiteral("私はピムです。"), "My name is Tove."},
        {"space: en then ja", QStringLiteral("My name is Tove."), QStringLiteral("私はピムです。")},
        {"space: zh 。 then en", QStringLiteral("我们下周发布。"), "OK."},
        {"space: ja then ko", QStringLiteral("はい。"), QStringLiteral("네, 알겠습니다.")},
        {"space: ko then ja", QStringLiteral("네."), QStringLiteral("はい。")},
        {"no space: ja then punctuation", QStringLiteral("私はピムです"), QStringLiteral("。")},
    });
}

void beforeCaretReads() {
    using UnitTests::check;
    check("spacing read: the text before the caret",
          TakeSpacing::beforeCaret({QStringLiteral("Tove. Then"), 5, 0}) == QStringLiteral("Tove."));
    check("spacing read: before a selection the take replaces",
          TakeSpacing::beforeCaret({QStringLiteral("Tove. wrong"), 6, 5}) == QStringLiteral("Tove. "));
    check("spacing read: no selected range is unknown",
          !TakeSpacing::beforeCaret({QStringLiteral("Tove."), std::nullopt, 0}).has_value());
    check("spacing read: a caret at 0 in a field with text is unknown (Terminal's {0, 0})",
          !TakeSpacing::beforeCaret({QStringLiteral("$ ls"), 0, 0}).has_value());
    const QString longField = QString(100000, u'x') + QStringLiteral("Tove.");
    const auto end = TakeSpacing::beforeCaret({longField, 100005, 0});
    check("spacing read: only the end of a long field",
          end && end->endsWith(QLatin1String("xTove.")) && end->size() <= 16);
}

void memory() {
    using UnitTests::check;
    using Spot = InsertionMemory::Spot;
    const FieldElement a{QStringLiteral("application:42")}, b{QStringLiteral("application:43")};
    InsertionMemory m;
    const Spot at42{42, std::nullopt}, at43{43, std::nullopt}, at42a{42, a}, at42b{42, b};
    check("spacing memory: nothing before any take", !m.tail(at42));
    m.landed(QStringLiteral("My name is Tove."), at42, m.currentEpoch());
    const auto t = m.tail(at42);
    check("spacing memory: the last take's end, same app", t && t->endsWith(QLatin1String("Tove.")));
    check("spacing memory: not in another app", !m.tail(at43));
    check("spacing memory: not where a field is named and the last take's was not", !m.tail(at42a));
    m.landed(QStringLiteral("Tove."), at42a, m.currentEpoch());
    check("spacing memory: the same field", m.tail(at42a) == QStringLiteral("Tove."));
    check("spacing memory: not another field", !m.tail(at42b));
    check("spacing memory: not where no field is named and the last take's was", !m.tail(at42));
    m.userActed();
    check("spacing memory: a key or click forgets it", !m.tail(at42a));
    const int noted = m.currentEpoch();
    m.userActed();
    m.landed(QStringLiteral("Tove."), at42, noted);
    check("spacing memory: a key or click while the take landed wins", !m.tail(at42));
}

void listenerInput() {
    using UnitTests::check;
    HotkeyMonitor monitor;
    int inputs = 0;
    monitor.onInput = [&] { ++inputs; };
    const std::uint16_t voiceKey = KeyCombo::defaultVoice().keyCode;
    monitor.simulate(TapEvent::Type::keyDown, 0, 0);
    monitor.simulate(TapEvent::Type::leftMouseDown, 0, 0);
    monitor.simulate(TapEvent::Type::keyDown, 53, 0);
    monitor.simulate(TapEvent::Type::flagsChanged, voiceKey, 0x80000);
    monitor.simulate(TapEvent::Type::flagsChanged, voiceKey, 0);
    check("spacing memory: the listener reports keys and clicks, not the voice key", inputs == 3,
          [&] { return QString::number(inputs); });
}

// A typer over an in-memory field that starts with `field`.
struct ModelField {
    LiveTyper::Sink sink{false};
    std::unique_ptr<LiveTyper> typer;

    ModelField(const QString& field, InsertionMemory* memory, bool unreadable = false) {
        sink.text = field;
        sink.caret = static_cast<int>(field.size());
        sink.unreadable = unreadable;
        typer = std::make_unique<LiveTyper>(0, &sink, memory);
    }
    void type(const QString& text) {
        typer->submit(text);
        typer->flush();
    }
    void expect(const QString& name, const QString& field) {
        using UnitTests::check;
        check(name, sink.text == field, [&] { return Describe::debugQuoted(sink.text); });
    }
};

const InsertionMemory::Spot here{0, std::nullopt};

void liveSpacing() {
    using UnitTests::check;
    {
        InsertionMemory m;
        ModelField f(QStringLiteral("My name is Tove."), &m);
        f.type(QStringLiteral("i live in"));
        f.expect("live: the first live text lands after a space", QStringLiteral("My name is Tove. i live in"));
        const LiveTyper::Correction c = f.typer->reconcile(QStringLiteral("I live in Marrowbyton."));
        check("live: the correction keeps the space and lands whole",
              c == LiveTyper::Correction::done && f.sink.text == QStringLiteral("My name is Tove. I live in Marrowbyton."),
              [&] { return LiveTyper::rawValue(c) + QStringLiteral(", ") + Describe::debugQuoted(f.sink.text); });
        const int keystrokes = f.typer->correctionKeystrokes();
        check("live: the correction does not delete the space", keystrokes == 11,
              [&] { return QString::number(keystrokes); });
        const std::optional<QString> tail = m.tail(here);
        check("live: a landed take is remembered for the next",
              tail && tail->endsWith(QLatin1String("Marrowbyton.")),
              [&] { return Describe::optionalText(tail); });
    }
    check("live: the guard's read-back holds the spaced text",
          LiveTyper::fieldHoldsTyped(QStringLiteral("My name is Tove. i live in"), std::nullopt, 0,
                                     QStringLiteral(" i live in")));
    {
        ModelField f(QStringLiteral("Dear Pim,\n"), nullptr);
        f.type(QStringLiteral("thanks"));
        f.expect("live: nothing after a newline", QStringLiteral("Dear Pim,\nthanks"));
    }
    {
        ModelField f(QStringLiteral("My name is Tove"), nullptr);
        f.type(QStringLiteral("and more"));
        const LiveTyper::Correction c = f.typer->reconcile(QStringLiteral(", and more."));
        check("live: whisper's text starting with punctuation takes the space back",
              c == LiveTyper::Correction::done && f.sink.text == QStringLiteral("My name is Tove, and more."),
              [&] { return LiveTyper::rawValue(c) + QStringLiteral(", ") + Describe::debugQuoted(f.sink.text); });
    }
    {
        ModelField f(QStringLiteral("私はピムです。"), nullptr);
        f.type(QStringLiteral("よろしく"));
        f.expect("live: Japanese after 。 lands with no space", QStringLiteral("私はピムです。よろしく"));
    }
    {
        InsertionMemory m;
        m.landed(QStringLiteral("My name is Tove."), here, m.currentEpoch());
        ModelField f(QStringLiteral("My name is Tove."), &m, true);
        f.type(QStringLiteral("I live"));
        f.expect("live: an unreadable field after the last take here gets a space",
                 QStringLiteral("My name is Tove. I live"));
        const std::optional<QString> tail = m.tail(here);
        check("live: the take's first key forgets the last take", !tail,
              [&] { return Describe::optionalText(tail); });
    }
    {
        InsertionMemory m;
        m.landed(QStringLiteral("My name is Tove."), here, m.currentEpoch());
        m.userActed();
        ModelField f(QStringLiteral("My name is Tove."), &m, true);
        f.type(QStringLiteral("I live"));
        f.expect("live: an unreadable field after a key or click gets nothing",
                 QStringLiteral("My name is Tove.I live"));
    }
    {
        InsertionMemory m;
        ModelField f(QString{}, &m, true);
        f.type(QStringLiteral("I live"));
        f.expect("live: an unreadable field with no last take gets nothing", QStringLiteral("I live"));
    }
    {
        ModelField f(QStringLiteral("Tove."), nullptr);
        f.type(QStringLiteral("I live"));
        f.typer->eraseAll();
        f.expect("live: Esc takes the space back too", QStringLiteral("Tove."));
    }
}

}  // namespace

QL_CHECK_GROUP(takeSpacing) {
    englishSpacing();
    asianSpacing();
    beforeCaretReads();
    memory();
    listenerInput();
    liveSpacing();
}
