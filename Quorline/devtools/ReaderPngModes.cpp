// --reader-png <file> [lang=…] [text=<file>] [word=…] [size=<w>x<h>]
// [highlight=…] [system=…] [dark] [shadow]: the reading panel over a text with
// one whole word highlighted inside its washed sentence.
// --reader-bar-png <folder> [lang=…]: the panel's bar in seven states, light
// and dark, as reader-<appearance>-<state>.png, with measuring lines.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <cmath>
#include <cstdio>

#include "core/L10n.h"
#include "core/MDStyle.h"
#include "core/Markdown.h"
#include "core/PrefsStore.h"
#include "devtools/Capture.h"
#include "devtools/RenderingModes.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "platform/text/TextBreaks.h"
#include "reading/panel/OverlayPanel.h"
#include "shell/app/DevModes.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/BarButton.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"

namespace {

// Flushed after each line, so output that is piped appears at once and survives an abrupt end of
// the process.
void printLine(const QString& line, FILE* to = stdout) {
    std::fputs((line + QStringLiteral("\n")).toUtf8().constData(), to);
    std::fflush(to);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QString& defaultReadingText() {
    static const QString text = QStringLiteral(
        "Text to speech + speech to text, in one app. Local only. No subscription.\n\n"
        "Select, press Alt+Shift+R. It reads. Nothing selected? It reads what you last copied. A panel opens over "
        "the screen; set the speed and the voice to your taste, and close it with Esc.\n\n"
        "Both directions run on your own hardware: the recogniser that hears you and the voice that reads to you. "
        "Nothing you say and nothing you read ever leaves the machine, because there is no cloud to send it to.");
    return text;
}

// A unit of text that is a letter; a surrogate half never is.
bool letterAt(const QString& text, int index) {
    // Positions outside the text count as no letter, which makes the start and the end of the text
    // valid word edges.
    if (index < 0 || index >= text.size()) return false;
    return text.at(index).isLetter();
}

// The first match of the word that has no letter right before or after it.
std::optional<TextRange> wholeWord(const QString& text, const QString& word) {
    // An empty word would match with length zero, and a rejected match would then never move the
    // search forward.
    if (word.isEmpty()) return std::nullopt;
    int from = 0;
    while (true) {
        const int at = int(text.indexOf(word, from, Qt::CaseSensitive));
        if (at < 0) return std::nullopt;
        const int end = at + int(word.size());
        // Looking for "voice" in "invoice voice": the match at 2 follows an "n" and is rejected,
        // the search resumes at 7, and the match at 8 gives {8, 5}. Only letters block a match, so
        // digits and punctuation count as edges.
        if (!letterAt(text, at - 1) && !letterAt(text, end)) return TextRange{at, int(word.size())};
        from = end;
    }
}

// The first sentence holding the whole range, without its trailing blanks
// and line breaks.
std::optional<TextRange> sentenceAround(const QString& text, const TextRange& range) {
    // Neighbouring boundaries form one sentence each, so fewer than two boundaries give no
    // sentence.
    const std::vector<int> bounds = TextBreaks::sentenceBoundaries(text);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int start = bounds[i];
        int end = bounds[i + 1];
        // Compared with the untrimmed end. For the range {8, 5} a sentence must start at 8 or
        // before and end at 13 or after; a range that crosses a boundary fits no sentence and
        // gives none.
        if (start > range.location || end < range.location + range.length) continue;
        while (end > start && (text.at(end - 1).isSpace() || text.at(end - 1) == QChar(0x2028))) --end;
        return TextRange{start, end - start};
    }
    return std::nullopt;
}

// Exactly two numbers among the pieces of "<w>x<h>".
std::optional<QSize> parsedSize(const std::optional<QString>& value) {
    // "760x340" gives 760 by 340. Pieces that are not finite numbers are dropped before counting,
    // so "760" and "1x2x3" give none, and fractions are cut off: "760.9x340" is also 760 wide.
    if (!value) return std::nullopt;
    std::vector<double> numbers;
    for (const QString& piece : value->split(u'x', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double n = piece.toDouble(&ok);
        if (ok && std::isfinite(n)) numbers.push_back(n);
    }
    if (numbers.size() != 2) return std::nullopt;
    return QSize(int(numbers[0]), int(numbers[1]));
}

// Brings a panel that is never shown to its final layout without an event loop. Call it again
// after each change of frame, content or button state that is to be measured or drawn.
void layOutPanel(OverlayPanel& panel) {
    // Styles and fonts have to be applied first, since the size hints depend on them.
    panel.ensurePolished();
    // Layout requests are normally delivered by the event loop; they are sent here at once, for
    // all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A hidden widget's layout neither passes its new size up nor hears of
    // the widget's new frame: the innermost are activated first, so the outer
    // ones see their sizes, then each is laid out in its widget's frame.
    const QList<QWidget*> children = panel.findChildren<QWidget*>();
    // The list holds parents before their children, so walking it backwards reaches the innermost
    // layouts first. The loop further down goes forwards for the opposite reason: a child's rect
    // is right only once its parent has been laid out.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->layout()) (*it)->layout()->activate();
    if (panel.layout()) panel.layout()->activate();
    for (QWidget* child : children)
        if (child->layout()) child->layout()->setGeometry(child->rect());
}

}  // namespace

// Finds the word and its sentence in the parsed text, sets up a hidden panel from the stored
// preferences, lays it out, then highlights and captures it. Returns 1 when the word is not found
// or the image cannot be made or written, otherwise 0.
QL_DEV_MODE(readerPng, "--reader-png") {
    using RenderingModes::hasWord;
    using RenderingModes::keyed;
    const QString path = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    // A missing or unknown language code means English here, whatever the current interface
    // language is.
    L10n::use(AppLanguage::fromRawValue(keyed(arguments, QStringLiteral("lang")).value_or(QString()))
                  .value_or(AppLanguage::english));
    RenderingModes::waitForCatalogue();

    // The default text also remains when the file cannot be opened.
    QString raw = defaultReadingText();
    if (const auto file = keyed(arguments, QStringLiteral("text"))) {
        QFile f(*file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            // Decoding replaces invalid bytes with U+FFFD, which encodes to other bytes than the
            // ones read, so comparing the round trip detects them.
            const QString decoded = QString::fromUtf8(bytes);
            // A file that is not UTF-8 falls back to the default text.
            if (decoded.toUtf8() == bytes) raw = decoded;
        }
    }
    const QString word = keyed(arguments, QStringLiteral("word")).value_or(QStringLiteral("voice"));

    const Prefs prefs = PrefsStore::load();
    // Set before the parse and before the panel exists, so that whatever reads this shared scale
    // sees the stored text size.
    MDStyle::scale = prefs.textScale;
    // The display text keeps colour roles that resolve when drawn, so the
    // "system" appearance of the parse changes nothing here.
    const CleanedText cleaned = Markdown::parse(raw, true);
    // The ranges below count in this displayed string, not in the raw Markdown, and the panel is
    // given the same string. Mixing the two would shift the highlight.
    const QString shown = cleaned.display.string();
    const std::optional<TextRange> wordRange = wholeWord(shown, word);
    if (!wordRange) {
        printLine(QStringLiteral("no word \"") + word + QStringLiteral("\" in the text"), stderr);
        return 1;
    }
    // May be none; the word is still highlighted then, and the image is still written.
    const std::optional<TextRange> sentence = sentenceAround(shown, *wordRange);

    const bool dark = hasWord(arguments, QStringLiteral("dark"));
    // The application's appearance is set before the panel is built, and the panel's palette has
    // to get the same value.
    Appearance::setApplicationAppearance(dark);
    OverlayPanel panel;
    PaperPalette::apply(&panel, dark);
    const QSize size = parsedSize(keyed(arguments, QStringLiteral("size"))).value_or(QSize(760, 340));

    panel.setContent(shown);
    // With no reading languages stored, the panel keeps the voice and language choice it was built
    // with.
    if (!prefs.languages.empty()) {
        const LanguagePref& first = prefs.languages.front();
        const QString language = ProviderRegistry::shortName(first.code);
        panel.setVoices(first.voice, language);
        std::vector<OverlayPanel::ReadAsItem> items;
        for (const ReadAsItem& item : ProviderRegistry::readAsItems(prefs.languages))
            items.push_back({item.code, item.name, item.speaks});
        panel.setReadAs(items, language, std::nullopt);
    }
    panel.selectSpeed(prefs.speed);
    panel.setPlaying(true);
    panel.setFollowing(prefs.followAlong);
    // The size asked for, also one narrower than the whole bar.
    panel.setMinimumSize(0, 0);
    panel.setFrame(QRectF(0, 0, size.width(), size.height()));
    layOutPanel(panel);

    // The argument wins over the stored colour, so a colour can be tried without changing the
    // preferences.
    panel.setReadingHighlight(
        ReadingHighlight::resolve(keyed(arguments, QStringLiteral("highlight")).value_or(prefs.highlightColor)));
    panel.highlightSentence(sentence);
    panel.highlight(wordRange);

    const auto image = Capture::windowShot(&panel, hasWord(arguments, QStringLiteral("shadow")));
    if (!image || !Capture::writeFile(path, *image)) {
        printLine(QStringLiteral("could not render"));
        return 1;
    }
    printLine(QStringLiteral("wrote %1 %2×%3pt %4, word {%5, %6}")
                  .arg(path)
                  .arg(size.width())
                  .arg(size.height())
                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                  .arg(wordRange->location)
                  .arg(wordRange->length));
    return 0;
}

namespace {

// What one state puts in the bar: the current voice and its language, the language codes on offer,
// and the chosen code, where none means no explicit choice.
struct ReadAsFixture {
    QString voice, language;
    QStringList codes;
    std::optional<QString> selected;
};

// None for a state without a fixture, which tells the caller to keep the default width and skip
// the measuring.
std::optional<ReadAsFixture> readAsFixture(const QString& state) {
    const QStringList three = {QStringLiteral("en-US"), QStringLiteral("ko-KR"), QStringLiteral("ja-JP")};
    if (state == QLatin1String("read-as-min")) return ReadAsFixture{"af_bella", "English", three, std::nullopt};
    if (state == QLatin1String("read-as-ko"))
        return ReadAsFixture{"st_ko_F2", "Korean", three, QStringLiteral("ko-KR")};
    if (state == QLatin1String("read-as-one"))
        return ReadAsFixture{"af_bella", "English", {QStringLiteral("en-US")}, std::nullopt};
    return std::nullopt;
}

// The first row layout, depth first, that holds a button.
QHBoxLayout* findBar(QLayout* layout) {
    if (!layout) return nullptr;
    // A row counts only when a button is its direct item; a row that merely contains another row
    // with buttons is passed over, and the search goes on inside it.
    if (auto* row = qobject_cast<QHBoxLayout*>(layout)) {
        for (int i = 0; i < row->count(); ++i)
            if (qobject_cast<QAbstractButton*>(row->itemAt(i)->widget())) return row;
    }
    // An item holds either a nested layout or a widget that may have a layout of its own, so both
    // ways down are tried. A null layout ends the branch at the top of the function.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QHBoxLayout* found = findBar(item->layout())) return found;
        if (QWidget* w = item->widget())
            if (QHBoxLayout* found = findBar(w->layout())) return found;
    }
    return nullptr;
}

std::vector<QWidget*> barViews(QHBoxLayout* bar) {
    std::vector<QWidget*> views;
    // A null bar gives an empty list, so callers need no check of their own. Spacers and nested
    // layouts have no widget and are left out; hidden widgets are kept.
    for (int i = 0; bar && i < bar->count(); ++i)
        if (QWidget* w = bar->itemAt(i)->widget()) views.push_back(w);
    return views;
}

// Matches the exact visible text, so a translated title must be passed through the same
// translation. Null when no button has it.
QAbstractButton* buttonTitled(QHBoxLayout* bar, const QString& title) {
    for (QWidget* w : barViews(bar))
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == title) return b;
    return nullptr;
}

QString labelOf(const QWidget* view) {
    // Buttons without text, such as those with only an icon, fall back to their accessible
    // description, then to their accessible name. Other widgets are named by their class.
    if (const auto* b = qobject_cast<const QAbstractButton*>(view)) {
        if (!b->text().isEmpty()) return b->text();
        if (!b->accessibleDescription().isEmpty()) return b->accessibleDescription();
        if (!b->accessibleName().isEmpty()) return b->accessibleName();
        return QStringLiteral("?");
    }
    return QString::fromLatin1(view->metaObject()->className());
}

// The narrowest width the layout accepts, rounded up so that nothing is cut: 512.25 becomes 513.
// It lays the panel out first, so the minimum reflects the current content.
int fittingWidth(OverlayPanel& panel) {
    layOutPanel(panel);
    QLayout* layout = panel.layout();
    if (!layout) return 760;
    return int(std::ceil(layout->minimumSize().width()));
}

// The panel over the window background, opaque, at the panel's own scale.
std::optional<QByteArray> opaqueBar(OverlayPanel& panel) {
    const double scale = panel.devicePixelRatioF();
    // Sized in device pixels: a panel 333 wide at scale 1.5 needs 499.5, so 500. The ratio set
    // below lets the painting go on in the panel's own coordinates.
    QImage cached(QSize(int(std::ceil(panel.width() * scale)), int(std::ceil(panel.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    if (cached.isNull()) return std::nullopt;
    cached.setDevicePixelRatio(scale);
    // A new image holds undefined pixels, so it must be cleared before the panel is drawn with
    // transparency.
    cached.fill(Qt::transparent);
    Capture::cacheDisplayWithoutPockets(&panel, cached);
    QImage composed(cached.size(), QImage::Format_ARGB32_Premultiplied);
    composed.setDevicePixelRatio(scale);
    {
        QPainter p(&composed);
        // The background goes down first and the panel is blended over it, so its translucent
        // parts show the window colour of its own appearance.
        p.fillRect(QRectF(0, 0, panel.width(), panel.height()),
                   Paper::resolve(SystemColors::windowBackground(), Appearance::isDark(&panel)));
        p.drawImage(QPointF(0, 0), cached);
    }
    return Capture::encodePNG(composed);
}

}  // namespace

// Writes one image for each pair of appearance and state, fourteen in all. The measuring lines are
// printed in the light pass only, so they do not appear twice.
QL_DEV_MODE(readerBarPng, "--reader-bar-png") {
    const QString folder = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    // Only a real interface language changes the current one.
    if (const auto code = RenderingModes::keyed(arguments, QStringLiteral("lang")))
        if (const auto language = AppLanguage::fromRawValue(*code)) L10n::use(*language);
    RenderingModes::waitForCatalogue();

    const QString reading = QStringLiteral(
        "Welcome to Quorline. Every word you hear lights up as it is spoken, so you can follow along. Click any word "
        "to jump there.");
    const QStringList states = {"follow-on",   "follow-off", "states",     "clicked",
                                "read-as-min", "read-as-ko", "read-as-one"};
    bool ok = true;
    for (const bool dark : {false, true}) {
        Appearance::setApplicationAppearance(dark);
        for (const QString& state : states) {
            // A new panel for each image, so that clicks, pressed buttons and status text from one
            // state cannot leak into the next.
            OverlayPanel panel;
            PaperPalette::apply(&panel, dark);
            panel.setMode(OverlayPanel::Mode::reading, false);
            panel.setFollowing(state != QLatin1String("follow-off"));
            panel.setContent(reading);
            int width = 760;
            // These states are drawn at the narrowest width that fits them instead of at 760, to
            // show the bar at its tightest.
            if (const auto fixture = readAsFixture(state)) {
                panel.setVoices(fixture->voice, fixture->language);
                std::vector<OverlayPanel::ReadAsItem> items;
                for (const QString& code : fixture->codes)
                    items.push_back({code, ProviderRegistry::menuName(code), true});
                panel.setReadAs(items, ProviderRegistry::shortName(QStringLiteral("en-US")), fixture->selected);
                panel.setFrame(QRectF(0, 0, 200, 300));
                // Must be measured before the status is set, as the status stays on the panel from
                // then on and is part of the image.
                const int without = fittingWidth(panel);
                panel.setStatus(L("System voice for now. The natural voice is still downloading."));
                const int with = fittingWidth(panel);
                if (!dark)
                    printLine(QStringLiteral("%1: narrowest %2pt with the status, %3pt without; read as: %4")
                                  .arg(state)
                                  .arg(with)
                                  .arg(without)
                                  .arg(panel.readAsTitles().join(QStringLiteral(" | "))));
                // The width with the status is used, because that is the content the image shows.
                width = with;
            }
            panel.setFrame(QRectF(0, 0, width, 300));
            layOutPanel(panel);
            // Searched only after the layout; it may be null, which the helpers below accept.
            QHBoxLayout* bar = findBar(panel.layout());
            if (state == QLatin1String("clicked")) {
                if (auto* play = buttonTitled(bar, L("Play"))) play->click();
                // Two steps up and one down leave the text one step larger, provided both buttons
                // are present and enabled throughout.
                if (auto* bigger = buttonTitled(bar, QStringLiteral("A+"))) {
                    bigger->click();
                    bigger->click();
                }
                // The title is the minus sign U+2212, not a hyphen; a hyphen would find no button.
                if (auto* smaller = buttonTitled(bar, QStringLiteral("A\u2212"))) smaller->click();
                // Clicks can change titles and sizes, so the panel is laid out again before it is
                // drawn.
                layOutPanel(panel);
            } else if (state == QLatin1String("states")) {
                // Draws the button pressed without emitting a click, so playback is not toggled.
                if (auto* play = buttonTitled(bar, L("Play"))) play->setDown(true);
                if (auto* back = buttonTitled(bar, QStringLiteral("\u25C0"))) back->setEnabled(false);
            }
            // One state in one appearance is enough for the bar's measurements; hidden widgets are
            // skipped, since they take no room in the bar.
            if (state == QLatin1String("follow-on") && !dark && bar) {
                for (QWidget* view : barViews(bar)) {
                    if (view->isHidden()) continue;
                    // The %s of asprintf expects UTF-8, hence the conversion of the label.
                    printLine(QString::asprintf("bar: %s  %.0f×%.0f", labelOf(view).toUtf8().constData(),
                                                double(view->width()), double(view->height())));
                }
                printLine(QString::asprintf("bar: height %.0f, spacing %.0f", double(bar->geometry().height()),
                                            double(bar->spacing())));
            }
            const auto image = opaqueBar(panel);
            const QString name = QStringLiteral("reader-") + (dark ? "dark" : "light") + "-" + state + ".png";
            // After the first failure no further file is written and the result stays false, but
            // the loops run on, so the remaining measuring lines still appear.
            if (ok) ok = image && Capture::writeFile(QDir(folder).filePath(name), *image);
        }
    }
    return RenderingModes::result(ok, folder);
}
