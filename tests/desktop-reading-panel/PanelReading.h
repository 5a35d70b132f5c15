#pragma once
// The reading panel shown and its reading started, as the application does
// it, for this folder's tests. Main thread.
#include <QRect>
#include <QString>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "reading/OverlayPanel.h"
#include "reading/Reader.h"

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

}  // namespace panelreading
