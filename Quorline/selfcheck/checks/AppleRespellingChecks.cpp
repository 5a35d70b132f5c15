/*
 * Checks how SpokenText swaps written terms for what a voice should say, and how ranges in the
 * spoken text lead back to the written one. The first checks give the respellings by hand and
 * compare texts and ranges; then RunSynthesizer::writtenMarks is tried on marks that cut a
 * respelling in two. The later ones ask SpokenText::respellings which vocabulary and product
 * entries reach which language. Expected ranges are mostly found by searching the two texts, so
 * changing a sentence does not mean counting offsets again.
 */
#include "core/VocabEntry.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/SpokenText.h"

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// First occurrence, in UTF-16 units. Text that does not occur gives location -1 with its length
// kept, so the searched words must be in the sentence.
TextRange find(const QString& in, const QString& what) {
    return {static_cast<int>(in.indexOf(what)), static_cast<int>(what.size())};
}
TextRange findLast(const QString& in, const QString& what) {
    return {static_cast<int>(in.lastIndexOf(what)), static_cast<int>(what.size())};
}

// writtenRange of the first range (in spoken) equals the second (in written).
bool maps(const SpokenText& s, const TextRange& spoken, const TextRange& written) {
    return s.writtenRange(spoken) == written;
}

QString rangeForm(const TextRange& r) { return Describe::range(r.location, r.length); }

using Says = std::map<QString, QString>;

Says says(const QString& language, const std::vector<VocabEntry>& vocabulary) {
    Says out;
    // emplace keeps the first respelling when a term comes twice, so the order of the list
    // decides.
    for (const Respelling& r : SpokenText::respellings(language, vocabulary)) out.emplace(r.term, r.say);
    return out;
}

QString mapForm(const Says& map) {
    QStringList parts;
    for (const auto& [term, say] : map) parts << Describe::quoted(term) + ": " + Describe::quoted(say);
    return Describe::list(parts);
}

// An absent term gives nullopt, which lets the checks tell "no respelling" from a wrong one.
std::optional<QString> lookup(const Says& map, const QString& term) {
    auto it = map.find(term);
    return it == map.end() ? std::nullopt : std::optional<QString>(it->second);
}

}  // namespace

QL_CHECK_GROUP(appleRespelling) {
    using UnitTests::check;
    const QString name = QStringLiteral("Quorline");

    const SpokenText s1(u("長い文章を読むときは、Quorlineに読み上げて"), {{name, u("クォーライン")}});
    check("the voice is handed the respelling", s1.spoken == u("長い文章を読むときは、クォーラインに読み上げて"),
          [&] { return s1.spoken; });
    // In UTF-16 units the respelling is {11, 6} in the spoken text and the name is {11, 8} in the
    // written one.
    check("the respelling's mark lights the written word",
          maps(s1, find(s1.spoken, u("クォーライン")), find(s1.written, name)),
          [&] { return rangeForm(s1.writtenRange(find(s1.spoken, u("クォーライン")))); });
    check("a mark of the respelling and its particle lights both, as written",
          maps(s1, find(s1.spoken, u("クォーラインに")), find(s1.written, u("Quorlineに"))));
    // The mark {15, 3} begins four units into the respelling. There is no matching place inside
    // the written word, so the range grows back to the word's start and becomes {11, 9}.
    check("a mark starting inside the respelling lights the whole word",
          maps(s1, find(s1.spoken, u("インに")), find(s1.written, u("Quorlineに"))));
    // The respelling is two units shorter than the name, so {18, 4} must come back as {20, 4}.
    check("text after the respelling is shifted back",
          maps(s1, find(s1.spoken, u("読み上げ")), find(s1.written, u("読み上げ"))));
    check("text before it is left where it is", maps(s1, find(s1.spoken, u("文章")), find(s1.written, u("文章"))));

    // The vocabulary term is in lower case while the text has a capital, and one swap shortens the
    // text while the other lengthens it.
    const SpokenText s2(u("👍 Quorline and Lackawanna, then Quorline."),
                        {{"lackawanna", "lack uh wah nuh"}, {name, "Kwor"}});
    check("every occurrence, any case, longer and shorter respellings",
          s2.spoken == u("👍 Kwor and lack uh wah nuh, then Kwor."), [&] { return s2.spoken; });
    // The emoji takes two units. The first swap removes 4 units and the second adds 5, so "then"
    // stands at 29 in the spoken text and at 28 in the written one. "uh" is only a part of its
    // respelling and still gives the whole written word.
    check("ranges are UTF-16, past an emoji and two swaps",
          maps(s2, find(s2.spoken, "then"), find(s2.written, "then")) &&
              maps(s2, findLast(s2.spoken, "Kwor"), findLast(s2.written, name)) &&
              maps(s2, find(s2.spoken, "uh"), find(s2.written, "Lackawanna")),
          [&] { return rangeForm(s2.writtenRange(find(s2.spoken, "then"))); });

    // A letter or digit touching the name at either end prevents the swap. The Japanese particle
    // right after the name in s1 does not.
    const SpokenText whole(QStringLiteral("Quorlines, Quorline2, xQuorline"), {{name, "Kwor"}});
    check("whole words only", whole.spoken == whole.written);
    const SpokenText plain(QStringLiteral("Read Quorline aloud."), {});
    check("no respelling leaves the text and its ranges alone",
          plain.spoken == plain.written && plain.writtenRange({5, 8}) == TextRange{5, 8});

    const TextRange respelled = find(s1.spoken, u("クォーライン"));
    // The respelling is cut into {11, 3} at 1.0 and {14, 4} at 1.3, the second also covering the
    // particle. Both lead to the same written word, so one mark {11, 9} is expected, with the
    // earlier start 1.0.
    const std::vector<WordMark> marks{{{respelled.location, 3}, 1.0},
                                      {{respelled.location + 3, respelled.length - 3 + 1}, 1.3},
                                      {find(s1.spoken, u("読み上げ")), 1.8}};
    const auto back = RunSynthesizer::writtenMarks(marks, s1);
    check("marks come back as the written words, one per word",
          back == std::vector<WordMark>{{find(s1.written, u("Quorlineに")), 1.0}, {find(s1.written, u("読み上げ")), 1.8}},
          [&] {
              QStringList parts;
              for (const WordMark& m : back) parts << rangeForm(m.range) + "@" + Describe::number(m.start);
              return parts.join(' ');
          });

    // One entry names no language, one is for Italian and one for Korean; the checks below rely on
    // that mix.
    const std::vector<VocabEntry> v{{"Lackawanna", "lack uh wah nuh", ""}, {name, "Quorlino", "it"},
                                    {"Jiwoo", u("지우"), "ko"}};
    const Says ja = says("ja", v), zh = says("zh", v), en = says("en", v);
    // The expected text is read from the product table itself, so the check follows a change of
    // wording there.
    check("the product's name, where it was measured wrong",
          lookup(ja, name) == BrandSay::apple().at(name).at("ja") && !lookup(zh, name), [&] { return mapForm(ja); });
    check("English voices say the name KWOR-leen", lookup(en, name) == QString("Quor-line"), [&] { return mapForm(en); });

    // The vocabulary is empty and the language carries a region, so the respelling has to come
    // from the product table's English entry.
    const SpokenText let(QStringLiteral("I let Quorline read it."), SpokenText::respellings("en-US", {}));
    check("and the respelling's marks light the written word",
          let.spoken == "I let Quor-line read it." && maps(let, find(let.spoken, "line"), find(let.written, name)),
          [&] { return let.spoken; });
    check("a person's own English entry for the name wins over the table",
          lookup(says("en", {{name, "kwor lean", ""}}), name) == QString("kwor lean"));
    check("an entry with no language reaches English voices", lookup(en, "Lackawanna") == QString("lack uh wah nuh"));
    bool nowhereElse = true;
    // Spanish and German are in the list to show that sharing the Latin script is not enough for
    // an entry without a language.
    for (const char* language : {"ja", "ko", "zh", "hi", "es", "de"})
        if (lookup(says(language, v), "Lackawanna")) nowhereElse = false;
    check("and no other voice, whatever its script", nowhereElse, [&] { return mapForm(ja); });
    check("an entry for a language reaches that language only, over the product table",
          lookup(says("it", v), name) == QString("Quorlino") && lookup(says("ko", v), "Jiwoo") == u("지우") &&
              !lookup(en, "Jiwoo") && lookup(ja, name) != QString("Quorlino"));

    // Only one entry is given, so the second respelling has to come from the product table. The
    // size is tested before the first element is read.
    const auto pro = SpokenText::respellings("ko", {{"Quorline Pro", u("쿼르라인 프로"), "ko"}});
    check("respellings come longest term first", pro.size() == 2 && pro[0].term == "Quorline Pro", [&] {
        QStringList parts;
        for (const Respelling& r : pro) parts << "(" + Describe::quoted(r.term) + ", " + Describe::quoted(r.say) + ")";
        return Describe::list(parts);
    });
    // The shorter term is given first on purpose: applied in that order, it would leave "Pro"
    // behind in Latin letters.
    const SpokenText longer(u("Quorline Pro를 써요. Quorline도요."),
                            {{name, u("쿼르라인")}, {"Quorline Pro", u("쿼르라인 프로")}});
    check("a longer term wins over a shorter one inside it, whatever the order given",
          longer.spoken == u("쿼르라인 프로를 써요. 쿼르라인도요."));
    // The name inside the address and the links would match, since case is ignored. The plain name
    // at the end shows that swapping still works in the same text.
    const QString sentence = QStringLiteral("Write to hola@quorline.app, see quorline.app/ayuda or www.quorline.app. ");
    const SpokenText links(sentence + "Quorline.", {{name, "Kwor"}});
    check("an email address or a URL is left as written", links.spoken == sentence + "Kwor.",
          [&] { return links.spoken; });
}
