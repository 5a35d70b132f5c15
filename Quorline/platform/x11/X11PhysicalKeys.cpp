/*
 * Translates between stored key codes, XKB key names and X11 key codes, so that a key can be
 * identified by its place whatever the layout types there. The fixed list kPlaces links stored
 * codes to names, and X11KeyTable::read joins it with the names the server reports into an array
 * indexed by X11 key code. Both lookups of the table work from that array, so they find nothing
 * before a successful read and need a new one after the keyboard map changes.
 */
#include "platform/x11/PhysicalKeys.h"
#include "platform/x11/X11PhysicalKeys.h"

#include <X11/XKBlib.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/x11/X11ErrorTrap.h"

namespace {

// Stored key code and the XKB name of the key at that place on a PC
// keyboard. The ISO key left of Z (LSGT) takes the ISO section code; the key
// left of 1 (TLDE) the grave code, as on an ANSI keyboard.
constexpr std::pair<std::uint16_t, const char*> kPlaces[] = {
    {0, "AC01"},   {1, "AC02"},   {2, "AC03"},   {3, "AC04"},   {4, "AC06"},   {5, "AC05"},   {6, "AB01"},
    {7, "AB02"},   {8, "AB03"},   {9, "AB04"},   {10, "LSGT"},  {11, "AB05"},  {12, "AD01"},  {13, "AD02"},
    {14, "AD03"},  {15, "AD04"},  {16, "AD06"},  {17, "AD05"},  {18, "AE01"},  {19, "AE02"},  {20, "AE03"},
    {21, "AE04"},  {22, "AE06"},  {23, "AE05"},  {24, "AE12"},  {25, "AE09"},  {26, "AE07"},  {27, "AE11"},
    {28, "AE08"},  {29, "AE10"},  {30, "AD12"},  {31, "AD09"},  {32, "AD07"},  {33, "AD11"},  {34, "AD08"},
    {35, "AD10"},  {36, "RTRN"},  {37, "AC09"},  {38, "AC07"},  {39, "AC11"},  {40, "AC08"},  {41, "AC10"},
    {42, "BKSL"},  {43, "AB08"},  {44, "AB10"},  {45, "AB06"},  {46, "AB07"},  {47, "AB09"},  {48, "TAB"},
    {49, "SPCE"},  {50, "TLDE"},  {51, "BKSP"},  {53, "ESC"},   {54, "RWIN"},  {55, "LWIN"},  {56, "LFSH"},
    {57, "CAPS"},  {58, "LALT"},  {59, "LCTL"},  {60, "RTSH"},  {61, "RALT"},  {62, "RCTL"},  {64, "FK17"},
    {65, "KPDL"},  {67, "KPMU"},  {69, "KPAD"},  {71, "NMLK"},  {72, "VOL+"},  {73, "VOL-"},  {74, "MUTE"},
    {75, "KPDV"},  {76, "KPEN"},  {78, "KPSU"},  {79, "FK18"},  {80, "FK19"},  {81, "KPEQ"},  {82, "KP0"},
    {83, "KP1"},   {84, "KP2"},   {85, "KP3"},   {86, "KP4"},   {87, "KP5"},   {88, "KP6"},   {89, "KP7"},
    {90, "FK20"},  {91, "KP8"},   {92, "KP9"},   {93, "AE13"},  {94, "AB11"},  {95, "KPCO"},  {96, "FK05"},
    {97, "FK06"},  {98, "FK07"},  {99, "FK03"},  {100, "FK08"}, {101, "FK09"}, {102, "HJCV"}, {103, "FK11"},
    {104, "HNGL"}, {105, "FK13"}, {106, "FK16"}, {107, "FK14"}, {109, "FK10"}, {110, "COMP"}, {111, "FK12"},
    {113, "FK15"}, {114, "INS"},  {115, "HOME"}, {116, "PGUP"}, {117, "DELE"}, {118, "FK04"}, {119, "END"},
    {120, "FK02"}, {121, "PGDN"}, {122, "FK01"}, {123, "LEFT"}, {124, "RGHT"}, {125, "DOWN"}, {126, "UP"},
};

}  // namespace

namespace PhysicalKeys {

// Codes missing from the list, such as 63, give an empty string.
QString keyName(std::uint16_t code) {
    for (const auto& [stored, name] : kPlaces)
        if (stored == code) return QString::fromLatin1(name);
    return {};
}

// The whole name must match, including case: "LSGT" gives 10, "lsgt" gives nothing.
std::optional<std::uint16_t> storedCode(const QString& name) {
    for (const auto& [stored, n] : kPlaces)
        if (name == QLatin1String(n)) return stored;
    return std::nullopt;
}

// EventTapThread's resolve() grabs these keys by place and looks up the others by symbol first.
// Space (49) and the modifiers 54 to 62 are placed keys, while 51 (BKSP) and 122 (FK01) are not.
bool layoutMoves(std::uint16_t code) { return code <= 50 || (code >= 54 && code <= 62) || code == 93 || code == 94; }

std::optional<std::uint16_t> storedCodeOfX11Key(std::uint32_t x11KeyCode) {
    static std::mutex lock;
    static Display* dpy = nullptr;
    static bool opened = false;
    // Held to the end, so callers on different threads take turns with the shared connection as
    // well as with opening it.
    std::lock_guard<std::mutex> guard(lock);
    if (!opened) {
        // Set before the attempt, so a failed open isn't retried and later calls return nothing.
        opened = true;
        dpy = XOpenDisplay(nullptr);
    }
    if (!dpy || x11KeyCode > 255) return std::nullopt;
    // Read afresh each time: a layout switch may bring other key names, and
    // a recorder sees keys at the pace of a hand.
    X11KeyTable table;
    table.read(dpy);
    return table.storedCode(static_cast<int>(x11KeyCode));
}

QString keysymText(std::uint32_t keysym) {
    const std::uint32_t scalar = xkb_keysym_to_utf32(keysym);
    // Symbols that stand for no character, such as Shift, convert to 0.
    if (scalar == 0) return {};
    const char32_t c = scalar;
    return QString::fromUcs4(&c, 1);
}

}  // namespace PhysicalKeys

// Clears the table first, so a null display or a failed request leaves it empty rather than
// holding the previous map.
void X11KeyTable::read(Display* dpy) {
    stored_.fill(kNone);
    filled_ = false;
    if (!dpy) return;
    X11ErrorTrap trap(dpy);
    // Asking for no map parts (0) still yields a description with the key code range, which is
    // what the name request needs.
    XkbDescPtr desc = XkbGetMap(dpy, 0, XkbUseCoreKbd);
    if (!desc) return;
    if (XkbGetNames(dpy, XkbKeyNamesMask, desc) != Success) {
        XkbFreeKeyboard(desc, 0, True);
        return;
    }
    if (desc->names && desc->names->keys) {
        // The counter is an int because the highest key code can be 255, a value an 8-bit counter
        // could never pass.
        for (int kc = desc->min_key_code; kc <= desc->max_key_code && kc < 256; ++kc) {
            // XKB's names are four bytes, not always ended by a zero.
            char raw[XkbKeyNameLength + 1] = {};
            // The extra byte of `raw` stays zero and ends a full name like "AC01"; a shorter one
            // like "TAB" ends at its own padding.
            std::memcpy(raw, desc->names->keys[kc].name, XkbKeyNameLength);
            const QString name = QString::fromLatin1(raw);
            if (name.isEmpty()) continue;
            if (const auto code = PhysicalKeys::storedCode(name)) {
                // If the server names key code 38 "AC01", stored_[38] becomes 0. Since 0 is a real
                // stored code, empty places hold kNone instead.
                stored_[std::size_t(kc)] = *code;
                filled_ = true;
            }
        }
    }
    XkbFreeKeyboard(desc, 0, True);
}

std::optional<std::uint16_t> X11KeyTable::storedCode(int kc) const {
    if (kc < 0 || kc > 255 || stored_[std::size_t(kc)] == kNone) return std::nullopt;
    return stored_[std::size_t(kc)];
}

// Searches upward, so the lowest X11 key code wins if several carry the same stored code.
std::optional<int> X11KeyTable::x11KeyCode(std::uint16_t code) const {
    if (!filled_) return std::nullopt;
    for (std::size_t kc = 0; kc < stored_.size(); ++kc)
        if (stored_[kc] == code) return static_cast<int>(kc);
    return std::nullopt;
}
