#include "platform/x11/KeyCodes.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <unordered_map>
#include <utility>

#include "platform/x11/KeyEvent.h"

namespace KeyCodes {

namespace {

using Pair = std::pair<std::uint16_t, KeySym>;

// One keysym per stored key code: what is grabbed and posted.
constexpr Pair kPrimary[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x},
    {8, XK_c}, {9, XK_v}, {10, XK_section}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r},
    {16, XK_y}, {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5},
    {24, XK_equal}, {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright},
    {31, XK_o}, {32, XK_u}, {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l},
    {38, XK_j}, {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},
    {44, XK_slash}, {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave},
    {51, XK_BackSpace}, {53, XK_Escape}, {54, XK_Super_R}, {55, XK_Super_L}, {56, XK_Shift_L},
    {57, XK_Caps_Lock}, {58, XK_Alt_L}, {59, XK_Control_L}, {60, XK_Shift_R}, {61, XK_Alt_R},
    {62, XK_Control_R}, {64, XK_F17}, {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},
    {71, XK_Num_Lock}, {72, XF86XK_AudioRaiseVolume}, {73, XF86XK_AudioLowerVolume}, {74, XF86XK_AudioMute},
    {75, XK_KP_Divide}, {76, XK_KP_Enter}, {78, XK_KP_Subtract}, {79, XK_F18}, {80, XK_F19}, {81, XK_KP_Equal},
    {82, XK_KP_0}, {83, XK_KP_1}, {84, XK_KP_2}, {85, XK_KP_3}, {86, XK_KP_4}, {87, XK_KP_5}, {88, XK_KP_6},
    {89, XK_KP_7}, {90, XK_F20}, {91, XK_KP_8}, {92, XK_KP_9}, {93, XK_yen}, {95, XK_KP_Separator},
    {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {102, XK_Eisu_toggle},
    {103, XK_F11}, {104, XK_Hiragana_Katakana}, {105, XK_F13}, {106, XK_F16}, {107, XK_F14}, {109, XK_F10},
    {110, XK_Menu}, {111, XK_F12}, {113, XK_F15}, {114, XK_Insert}, {115, XK_Home}, {116, XK_Prior},
    {117, XK_Delete}, {118, XK_F4}, {119, XK_End}, {120, XK_F2}, {121, XK_Next}, {122, XK_F1},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
};

// Further symbols the same physical keys report.
constexpr Pair kAlternates[] = {
    {0, XK_A}, {1, XK_S}, {2, XK_D}, {3, XK_F}, {4, XK_H}, {5, XK_G}, {6, XK_Z}, {7, XK_X}, {8, XK_C},
    {9, XK_V}, {11, XK_B}, {12, XK_Q}, {13, XK_W}, {14, XK_E}, {15, XK_R}, {16, XK_Y}, {17, XK_T},
    {31, XK_O}, {32, XK_U}, {34, XK_I}, {35, XK_P}, {37, XK_L}, {38, XK_J}, {40, XK_K}, {45, XK_N},
    {46, XK_M}, {18, XK_exclam}, {19, XK_at}, {20, XK_numbersign}, {21, XK_dollar}, {22, XK_asciicircum},
    {23, XK_percent}, {24, XK_plus}, {25, XK_parenleft}, {26, XK_ampersand}, {27, XK_underscore},
    {28, XK_asterisk}, {29, XK_parenright}, {30, XK_braceright}, {33, XK_braceleft}, {39, XK_quotedbl},
    {41, XK_colon}, {42, XK_bar}, {43, XK_less}, {44, XK_question}, {47, XK_greater}, {50, XK_asciitilde},
    {48, XK_ISO_Left_Tab}, {58, XK_Meta_L}, {61, XK_Meta_R}, {61, XK_ISO_Level3_Shift}, {71, XK_Clear},
    {114, XK_Help}, {65, XK_KP_Delete}, {82, XK_KP_Insert}, {83, XK_KP_End}, {84, XK_KP_Down},
    {85, XK_KP_Next}, {86, XK_KP_Left}, {87, XK_KP_Begin}, {88, XK_KP_Right}, {89, XK_KP_Home},
    {91, XK_KP_Up}, {92, XK_KP_Prior}, {102, XK_Hangul_Hanja}, {104, XK_Hangul}, {104, XK_Kana_Lock},
};

const std::unordered_map<std::uint16_t, KeySym>& primaryTable() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::uint16_t, KeySym>();
        for (const Pair& p : kPrimary) t->emplace(p.first, p.second);
        return t;
    }();
    return *table;
}

const std::unordered_map<KeySym, std::uint16_t>& reverseTable() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<KeySym, std::uint16_t>();
        for (const Pair& p : kPrimary) t->emplace(p.second, p.first);
        for (const Pair& p : kAlternates) t->emplace(p.second, p.first);
        return t;
    }();
    return *table;
}

}  // namespace

std::optional<KeySym> keysym(std::uint16_t macKeyCode) {
    const auto& t = primaryTable();
    if (auto it = t.find(macKeyCode); it != t.end()) return it->second;
    return std::nullopt;
}

std::optional<std::uint16_t> macKeyCode(KeySym sym) {
    const auto& t = reverseTable();
    if (auto it = t.find(sym); it != t.end()) return it->second;
    return std::nullopt;
}

std::uint64_t flagsFromState(unsigned state, const X11Masks& m) {
    std::uint64_t flags = 0;
    if (state & m.shift) flags |= EventFlags::shift;
    if (state & m.lock) flags |= EventFlags::alphaShift;
    if (state & m.control) flags |= EventFlags::control;
    if (state & m.alt) flags |= EventFlags::alternate;
    if (state & m.super) flags |= EventFlags::command;
    return flags;
}

unsigned stateFromFlags(std::uint64_t flags, const X11Masks& m) {
    unsigned state = 0;
    if (flags & EventFlags::shift) state |= m.shift;
    if (flags & EventFlags::control) state |= m.control;
    if (flags & EventFlags::alternate) state |= m.alt;
    if (flags & EventFlags::command) state |= m.super;
    return state;
}

std::uint64_t modifierFlag(std::uint16_t macKeyCode) {
    switch (macKeyCode) {
    case 54:
    case 55: return EventFlags::command;
    case 56:
    case 60: return EventFlags::shift;
    case 58:
    case 61: return EventFlags::alternate;
    case 59:
    case 62: return EventFlags::control;
    case 63: return EventFlags::secondaryFn;
    default: return 0;
    }
}

std::uint64_t flagsAfterModifierKey(unsigned state, std::uint16_t macKeyCode, bool pressed, const X11Masks& masks) {
    std::uint64_t flags = flagsFromState(state, masks);
    const std::uint64_t own = modifierFlag(macKeyCode);
    return pressed ? (flags | own) : (flags & ~own);
}

SyntheticKey syntheticCopy(const X11Masks& masks) { return {XK_c, masks.control}; }
SyntheticKey syntheticPaste(const X11Masks& masks) { return {XK_v, masks.control}; }

}  // namespace KeyCodes
