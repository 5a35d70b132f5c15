/*
 * Checks that the reading view scrolls after the spoken word, stops when the user scrolls away and
 * resumes when it should, and that the setting and its button glyph agree with this. The Prefs
 * part covers the default, an older config and a round trip. The FollowAlong part drives one
 * object through a run of calls, in which each check depends on the state left by those before it.
 * The callback given to wordMoved says whether the word is on screen.
 */
#include "core/Prefs.h"
#include "reading/panel/FollowAlong.h"
#include "reading/panel/OverlayPanel.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP(followAlong) {
    using UnitTests::check;
    const QImage on = OverlayPanel::followGlyph(true), off = OverlayPanel::followGlyph(false);
    // A template image draws in one colour only; its alpha carries the shape.
    auto isTemplate = [](const QImage& image) {
        // A fully transparent or empty image has no coloured pixel either, so without this flag it
        // would pass as a template.
        bool anyInk = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 0) continue;
                anyInk = true;
                if (qRed(p) != 0 || qGreen(p) != 0 || qBlue(p) != 0) return false;
            }
        return anyInk;
    };
    check("follow glyph is a template image", isTemplate(on) && isTemplate(off));
    check("follow glyph on and off differ", !on.isNull() && on != off);
    check("follow along is on by default", Prefs().followAlong);
    const auto old = Prefs::decode(R"({"speed": 1.2})");
    check("a config from before follow along follows", old && old->followAlong);
    Prefs offPrefs;
    offPrefs.followAlong = false;
    const auto back = Prefs::decode(QByteArray::fromStdString(offPrefs.toJson().dump()));
    check("follow along off survives a save and load", back && !back->followAlong);

    const auto never = [] { return false; };
    const auto always = [] { return true; };
    FollowAlong f;
    check("following scrolls to a word off screen", f.wordMoved(never));
    f.set(false);
    check("off: the highlight moves, the view does not", !f.wordMoved(never));
    f.userScrolled();
    check("off: scrolling does not count as looking away", !f.scrolledAway);
    f.set(true);
    check("turning it back on scrolls", f.wordMoved(never));
    f.userScrolled();
    check("scrolled away: no scroll while the word is off screen", !f.wordMoved(never));
    check("scrolled away: the button shows paused", !f.showsFollowing(false));
    check("scrolling with the word still on screen is not paused", f.showsFollowing(true));
    check("the word back on screen resumes following", f.wordMoved(always));
    check("resumed: follows off screen again", f.wordMoved(never));
    // set(true) has to clear the looked-away state even though following was never turned off,
    // since the same button resumes it.
    f.userScrolled();
    f.set(true);
    check("pressing the button resumes at once", !f.scrolledAway && f.wordMoved(never));
    int asked = 0;
    f.wordMoved([&] {
        ++asked;
        return false;
    });
    check("visibility is not measured while following", asked == 0);
    // A fresh object, because f is following by now. With following off, replaced content earns a
    // single scroll, which the first wordMoved uses up.
    FollowAlong g;
    g.set(false);
    g.contentReplaced();
    check("new content reveals the first word once", g.wordMoved(never));
    check("then off stays off", !g.wordMoved(never));
}
