// The time one word-highlight step takes on a long reading: the panel moves
// the word (and, at sentence ends, the wash) across a 5,000-word text and
// paints the result, as it does about 60 times a second while reading.
// Target: under 2 ms a step. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList words = {"reading", "aloud", "keeps", "the", "voice", "and", "the", "page", "together"};
    QString text;
    std::vector<TextRange> ranges, sentences;
    int sentenceStart = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString& w = words[i % words.size()];
        ranges.push_back({int(text.size()), int(w.size())});
        text += w;
        if (i % 12 == 11) {
            text += ". ";
            sentences.push_back({sentenceStart, int(text.size()) - sentenceStart});
            sentenceStart = int(text.size());
        } else {
            text += ' ';
        }
    }
    OverlayPanel panel;
    panel.setFrame({100, 100, 760, 300});
    panel.show();
    panel.setContent(text);
    app.processEvents();
    const int steps = 2000;
    // One step as the panel takes it: the two highlight calls, then the paint
    // of what they marked dirty (the old and new word, the washes) and of the
    // strip a scroll exposes. A full repaint of the text, which only a resize
    // or a change of the text itself asks for, is timed apart for comparison.
    auto step = [&](int i) {
        const size_t w = size_t(i) % ranges.size();
        panel.highlightSentence(sentences[std::min(w / 12, sentences.size() - 1)]);
        panel.highlight(ranges[w]);
    };
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        step(i);
        app.processEvents();
    }
    const double perStep = double(timer.nsecsElapsed()) / 1e6 / steps;
    timer.restart();
    for (int i = 0; i < steps / 4; ++i) {
        step(i);
        panel.textView()->viewport()->repaint();
    }
    const double fullRepaint = double(timer.nsecsElapsed()) / 1e6 / (steps / 4);
    std::printf("highlight step on a 5000-word text: %.3f ms (target under 2 ms), %d steps incl. scroll and paint\n",
                perStep, steps);
    std::printf("the same step with a full repaint of the text: %.3f ms\n", fullRepaint);
    return 0;
}
