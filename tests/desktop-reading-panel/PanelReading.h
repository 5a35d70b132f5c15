#pragma once
// The reading panel shown and its reading started, as the application does
// it, for this folder's tests. Main thread.
#include <QRect>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "reading/Reader.h"
#include "reading/panel/OverlayPanel.h"

namespace panelreading {

// Shows `text` in the panel at `frame`, waits for its window and starts the
// reader; a fatal failure when the window did not show.
inline void showAndStart(OverlayPanel& panel, Reader& reader, const QString& text, const QRect& frame) {
    panel.onSeekChar = [&reader](int at) { reader.seek(at); };
    panel.onPlayToggle = [&reader] { reader.togglePause(); };
    panel.setContent(text);
    panel.setFrame(frame);
    panel.showOnActiveSpace(false, false);
    ASSERT_TRUE(desktop::waitForWindow("Reading", 10) || desktop::waitForWindow("Quorline", 10));
    reader.start();
    panel.setPlaying(true);
}

// A long plain text of `words` words or more: parts of five sentences each,
// headed "Part N.", a paragraph each.
inline QString trainStory(int words) {
    const QStringList lines = {
        "The morning train left the station a little after seven, and most of its passengers were still half asleep.",
        "Outside the windows the fields turned from grey to green as the sun climbed over the low hills.",
        "A woman near the door was reading a letter for the third time, folding and unfolding it with care.",
        "Nobody spoke much, but the conductor whistled an old song while he checked the tickets one by one.",
        "By the time the river came into view, the carriage had filled with the smell of coffee and warm bread.",
    };
    QString text;
    int count = 0;
    for (int part = 1; count < words; ++part) {
        text += QStringLiteral("Part %1. ").arg(part);
        count += 2;
        for (const QString& line : lines) {
            text += line + ' ';
            count += int(line.split(' ', Qt::SkipEmptyParts).size());
        }
        text += "\n\n";
    }
    return text;
}

// Every paragraph of `text` broken into lines of at most 72 columns.
inline QString hardWrapped(const QString& text) {
    QStringList paragraphs;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        QString out, line;
        for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 72) {
                out += line + '\n';
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        paragraphs << out + line;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

}  // namespace panelreading
