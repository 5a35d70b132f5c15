#pragma once
// The process-wide hand-over of key presses to the one shortcut recorder
// that is recording. While it records, the read shortcut's grab hands its
// key-downs here instead of starting a reading, and the voice-key listener
// starts nothing.
#include <memory>

#include "platform/x11/KeyEvent.h"

namespace ShortcutCapture {

// What a recorder offers to receive keys. Runs on the main thread.
class Recipient {
public:
    virtual ~Recipient() = default;
    virtual void receive(const KeyEvent& event) = 0;
};

// Read under the capture's own lock: any thread (the event-tap thread reads
// it for every key).
bool isRecording();

// Recording, or a recorder that saved a key still held: the keys down at
// that moment stay the recorder's until a key goes up. Any thread.
bool ownsKeys();
// Main thread, by a recorder saving the key being pressed, before it ends.
void holdKeysUntilRelease();
// A key went up: keys pressed from now on are no longer the recorder's.
void keyWentUp();

// Main thread: the recorder begins and ends recording.
void begin(const std::shared_ptr<Recipient>& recipient);
// Ends the recording of `recipient`, or of whoever began it once that
// recorder is gone; a different live recorder's recording stays.
void end(const Recipient* recipient);

// Main thread: hands a copy of a key event to the recording recorder; when
// that recorder no longer exists the recording flag is cleared instead.
void deliver(const KeyEvent& event);

}  // namespace ShortcutCapture
