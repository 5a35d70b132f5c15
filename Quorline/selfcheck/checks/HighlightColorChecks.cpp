/*
 * Follows the reading highlight from its saved form to the painted word. Colour ids first pass
 * through Prefs and ReadingHighlight, which turn them into a colour, an ink and a sentence wash.
 * One OverlayPanel then takes highlights while a word is already lit. The panel steps share that
 * object and build on each other: content, sentence, word, then the colour changes.
 */
#include "core/Constants.h"
#include "core/Prefs.h"
#include "core/ReadingHighlight.h"
#include "reading/panel/OverlayPanel.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP(highlightColor) {
    using UnitTests::check;
    const RGBAColor black{0, 0, 0, 1}, white{1, 1, 1, 1};
    auto decode = [](const char* json) { return Prefs::decode(QByteArray(json)); };
    check("highlight colour defaults to mark-green", Prefs().highlightColor == "green");
    const auto empty = decode("{}");
    check("an old config gets the default highlight", empty && empty->highlightColor == "green");
    check("the default highlight is the brand's mark-green",
          ReadingHighlight::resolve("green").color == kHighlightBG());
    // One preset name and one custom hex, because both kinds of id are kept in the same field.
    for (const QString& id : {QStringLiteral("violet"), QStringLiteral("#1a2b3c")}) {
        Prefs p;
        p.highlightColor = id;
        const auto back = Prefs::decode(QByteArray::fromStdString(p.toJson().dump()));
        check("highlight " + id + " round-trips", back && back->highlightColor == id,
              [&] { return back ? back->highlightColor : QString("nil"); });
    }
    // An unknown id must cost only this setting: decoding still has to succeed, with green in its
    // place.
    const auto junk = decode(R"({"highlightColor": "plaid"})");
    check("a junk highlight falls back to the default", junk && junk->highlightColor == "green");
    const auto upper = decode(R"({"highlightColor": "#ABCDEF"})");
    check("custom hex is stored lowercase", upper && upper->highlightColor == "#abcdef");
    // A colour matching a preset is stored under the preset's name; full red matches none, so 1,
    // 0, 0 becomes ff, 00, 00.
    check("a custom pick equal to a preset stores the preset", ReadingHighlight::stored(kGlowViolet()) == "violet");
    check("a custom pick stores its hex", ReadingHighlight::stored(RGBAColor{1, 0, 0, 1}) == "#ff0000");
    // A set drops duplicates, so its size equals the preset count only if no id repeats.
    QSet<QString> ids;
    for (const auto& p : ReadingHighlight::presets()) ids.insert(p.id);
    check("presets have distinct ids", ids.size() == int(ReadingHighlight::presets().size()));
    check("ink on mark-green is black", ReadingHighlight::defaultHighlight().ink() == black);
    check("ink on navy is white", ReadingHighlight::resolve("#1a237e").ink() == white);

    std::vector<ReadingHighlight> all = ReadingHighlight::presets();
    // Six levels per channel give 216 colours, spread evenly from black to white and added to the
    // presets.
    const int steps[] = {0, 51, 102, 153, 204, 255};
    for (int r : steps)
        for (int g : steps)
            for (int b : steps) all.push_back(ReadingHighlight::resolve(QString::asprintf("#%02x%02x%02x", r, g, b)));
    // These greys sit where the better ink switches. By the WCAG formula white reaches about
    // 4.54:1 on #767676 but only about 4.48:1 on #777777, where black is needed.
    all.push_back(ReadingHighlight::resolve("#767676"));
    all.push_back(ReadingHighlight::resolve("#777777"));
    // The pointer refers into the vector, so nothing may be added to it from here on.
    const ReadingHighlight* worst = &all.front();
    for (const auto& h : all)
        if (ReadingHighlight::contrast(h.color, h.ink()) < ReadingHighlight::contrast(worst->color, worst->ink()))
            worst = &h;
    const double least = ReadingHighlight::contrast(worst->color, worst->ink());
    check("highlight ink clears 4.5:1 on every colour", least >= 4.5,
          [&] { return QString::asprintf("%s is %.2f:1", qPrintable(worst->id), least); });
    check("the sentence wash is the colour at 0.14", ReadingHighlight::resolve("blue").sentenceWash().a == 0.14);

    OverlayPanel panel;
    panel.setContent("One two three. Four five.");
    // Characters 0 to 13 are "One two three." and characters 4 to 6 are "two", so the lit word
    // lies inside the lit sentence.
    panel.highlightSentence(TextRange{0, 14});
    panel.highlight(TextRange{4, 3});
    auto paint = panel.highlightPaint();
    check("the panel starts in mark-green", paint.background == kHighlightBG() && paint.ink == black);
    const ReadingHighlight pink = ReadingHighlight::resolve("pink");
    // No highlight call follows before the paint is read again, so the new colours can only come
    // from repainting what is already lit.
    panel.setReadingHighlight(pink);
    paint = panel.highlightPaint();
    check("a new highlight repaints the word live", paint.background == pink.color);
    check("a new highlight repaints the sentence live", paint.wash == pink.sentenceWash(), [&] {
        if (!paint.wash) return QString("nil");
        return QString::asprintf("sRGB %.3f %.3f %.3f %.3f", paint.wash->r, paint.wash->g, paint.wash->b,
                                 paint.wash->a);
    });
    const ReadingHighlight navy = ReadingHighlight::resolve("#1a237e");
    panel.setReadingHighlight(navy);
    check("a dark highlight turns the word's ink white", panel.highlightPaint().ink == white);
    // Moves on to "three", at 8. Offset 4, checked below, is then the start of the word just left,
    // which must show the sentence wash again.
    panel.highlight(TextRange{8, 5});
    check("the next word is lit in the new colour", panel.highlightPaint().background == navy.color);
    check("the word moved on hands its ground back to the new wash",
          panel.highlightPaint(4).wash == navy.sentenceWash());
    check("the brand mark-green is unchanged", ReadingHighlight::hexString(kHighlightBG()) == "#d6f344");
}
