/*
 * Builds shortcut values from key events, settings JSON and older names, tests later events
 * against them and works out the text shown for them. A recorded event goes through modsFromFlags
 * and keyName, which together give the stored label. Showing goes the other way: keyPart strips
 * the modifiers from the label, caps puts back the ones in mods, and displayLabel joins them.
 * Equality compares the label too, so the tables and literals that spell a key must agree on its
 * name.
 */
#include "core/KeyCombo.h"

#include <limits>

#include "core/L10n.h"
#include "platform/x11/KeyCodes.h"

// Spelled as fromEvent builds it: key code 15 typing "r" with Alt and Shift held records a value
// equal to this one.
const KeyCombo& KeyCombo::defaultRead() {
    static const KeyCombo c{15, Mods::option() | Mods::shift(), QStringLiteral("Alt+Shift+R")};
    return c;
}

const KeyCombo& KeyCombo::defaultVoice() {
    static const KeyCombo c{61, Mods{}, QStringLiteral("Right Alt")};
    return c;
}

const std::vector<std::pair<std::uint16_t, QString>>& KeyCombo::holdableKeys() {
    // Allocated once and not freed, so references to it stay valid even while statics are
    // destroyed at exit. Code 57 falls in isModifier's range but has no entry here, so it is a
    // modifier that cannot be held as the voice key.
    static const auto* keys = new std::vector<std::pair<std::uint16_t, QString>>{
        {54, QStringLiteral("Right Super")}, {55, QStringLiteral("Left Super")}, {56, QStringLiteral("Left Shift")},
        {60, QStringLiteral("Right Shift")}, {58, QStringLiteral("Left Alt")},   {61, QStringLiteral("Right Alt")},
        {59, QStringLiteral("Left Ctrl")},   {62, QStringLiteral("Right Ctrl")}, {63, QStringLiteral("Fn")},
        {105, QStringLiteral("F13")},        {107, QStringLiteral("F14")},       {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")},        {64, QStringLiteral("F17")},        {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},         {90, QStringLiteral("F20")},        {110, QStringLiteral("Menu")},
    };
    return *keys;
}

std::optional<QString> KeyCombo::holdableLabel(std::uint16_t code) {
    for (const auto& [k, label] : holdableKeys())
        if (k == code) return label;
    return std::nullopt;
}

std::optional<KeyCombo> KeyCombo::fromEvent(const KeyEvent& event) {
    const Mods m = modsFromFlags(event.flags);
    // A lone modifier such as code 61 with no characters has no name here, so it gives none;
    // fromHeldKeyEvent takes those.
    auto name = keyName(event.keyCode, event.charactersIgnoringModifiers);
    if (!name) return std::nullopt;
    QString label;
    for (const QString& mod : modifierSymbols(m)) label += mod + QLatin1Char('+');
    return KeyCombo{event.keyCode, m, label + *name};
}

std::optional<KeyCombo> KeyCombo::fromHeldKeyEvent(const KeyEvent& event) {
    if (event.type != KeyEvent::Type::keyDown && event.type != KeyEvent::Type::flagsChanged) return std::nullopt;
    auto label = holdableLabel(event.keyCode);
    if (!label) return std::nullopt;
    // Modifiers held at the same time are dropped: F13 pressed with Shift gives plain F13.
    KeyCombo combo{event.keyCode, Mods{}, *label};
    // Zero stands for a key without a flag of its own; a flags change for it is then taken as a
    // press.
    const std::uint64_t flag = combo.heldFlag();
    // A flags change that lacks the key's own flag is the key going up.
    if (event.type == KeyEvent::Type::flagsChanged && flag != 0 && (event.flags & flag) == 0) return std::nullopt;
    return combo;
}

// Unknown names fall back to the default voice key, so there is always a result. The labels repeat
// those of holdableKeys, which keeps the values equal to a freshly recorded key.
KeyCombo KeyCombo::fromLegacyName(const QString& name) {
    if (name == QLatin1String("rightCommand")) return {54, Mods{}, QStringLiteral("Right Super")};
    if (name == QLatin1String("rightControl")) return {62, Mods{}, QStringLiteral("Right Ctrl")};
    if (name == QLatin1String("f13")) return {105, Mods{}, QStringLiteral("F13")};
    return defaultVoice();
}

std::uint64_t KeyCombo::heldFlag() const { return KeyCodes::modifierFlag(keyCode); }

bool KeyCombo::matches(std::int64_t eventKeyCode, std::uint64_t flags) const {
    if (eventKeyCode != static_cast<std::int64_t>(keyCode)) return false;
    // The modifiers must be the same set, not merely include it: Alt+Shift+R does not match while
    // Ctrl is down too. Right Alt is stored with empty mods, so flags that carry the alternate bit
    // fail here; heldFlag gives the bit to test for such a key.
    return modsFromFlags(flags) == mods;
}

nlohmann::ordered_json KeyCombo::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["keyCode"] = keyCode;
    j["mods"] = mods.rawValue;
    j["label"] = label.toStdString();
    return j;
}

// An integer JSON number within [lo, hi]; a float counts when it is a whole number.
static std::optional<long long> integerIn(const nlohmann::json& v, long long lo, long long hi) {
    long long n = 0;
    // Tested first because an unsigned number also counts as an integer, and one above the signed
    // maximum would turn negative in the cast below.
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        n = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        // The range comes before the cast, since converting a double that does not fit is
        // undefined. The negated form also refuses NaN, for which both comparisons are false.
        if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) return std::nullopt;
        n = static_cast<long long>(d);
        // 54.0 comes back as 54 and passes; 54.5 is cut to 54, differs and is refused.
        if (static_cast<double>(n) != d) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

std::optional<KeyCombo> KeyCombo::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto code = value.find("keyCode");
    auto mods = value.find("mods");
    auto label = value.find("label");
    if (code == value.end() || mods == value.end() || label == value.end()) return std::nullopt;
    auto k = integerIn(*code, 0, 65535);
    // Bits beyond the four modifiers are accepted and kept. A value of 18 shows as Alt (2) but
    // equals nothing modsFromFlags can return, so matches is false for it.
    auto m = integerIn(*mods, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!k || !m || !label->is_string()) return std::nullopt;
    return KeyCombo{static_cast<std::uint16_t>(*k), Mods{static_cast<int>(*m)},
                    QString::fromStdString(label->get<std::string>())};
}

KeyCombo::Mods KeyCombo::modsFromFlags(std::uint64_t flags) {
    int raw = 0;
    if (flags & EventFlags::command) raw |= Mods::commandBit;
    if (flags & EventFlags::alternate) raw |= Mods::optionBit;
    if (flags & EventFlags::shift) raw |= Mods::shiftBit;
    if (flags & EventFlags::control) raw |= Mods::controlBit;
    return Mods{raw};
}

std::uint64_t KeyCombo::flagsFromMods(Mods m) {
    std::uint64_t flags = 0;
    if (m.contains(Mods::command())) flags |= EventFlags::command;
    if (m.contains(Mods::option())) flags |= EventFlags::alternate;
    if (m.contains(Mods::shift())) flags |= EventFlags::shift;
    if (m.contains(Mods::control())) flags |= EventFlags::control;
    return flags;
}

// The order here sets the order in labels and keycaps. keyPart strips these same four spellings,
// so a name changed here must change there too.
QStringList KeyCombo::modifierSymbols(Mods m) {
    QStringList out;
    if (m.contains(Mods::control())) out << QStringLiteral("Ctrl");
    if (m.contains(Mods::option())) out << QStringLiteral("Alt");
    if (m.contains(Mods::shift())) out << QStringLiteral("Shift");
    if (m.contains(Mods::command())) out << QStringLiteral("Super");
    return out;
}

// The codes do not rise with the F number (122 is F1, 120 is F2), so arithmetic cannot replace the
// table. F13 to F20 also appear in holdableKeys under the same codes.
const std::vector<std::pair<std::uint16_t, int>>& KeyCombo::functionKeyCodes() {
    static const auto* table = new std::vector<std::pair<std::uint16_t, int>>{
        {122, 1},  {120, 2},  {99, 3},   {118, 4},  {96, 5},   {97, 6},   {98, 7},  {100, 8}, {101, 9}, {109, 10},
        {103, 11}, {111, 12}, {105, 13}, {107, 14}, {113, 15}, {106, 16}, {64, 17}, {79, 18}, {80, 19}, {90, 20},
    };
    return *table;
}

// Keys such as Space and Tab type a blank or a control character, which gives no name, so keyName
// looks here before it reads the characters.
const std::vector<std::pair<std::uint16_t, QString>>& KeyCombo::namedKeys() {
    static const auto* table = new std::vector<std::pair<std::uint16_t, QString>>{
        {36, QStringLiteral("Enter")},    {76, QStringLiteral("KP_Enter")},  {48, QStringLiteral("Tab")},
        {49, QStringLiteral("Space")},    {51, QStringLiteral("Backspace")}, {117, QStringLiteral("Delete")},
        {53, QStringLiteral("Esc")},      {123, QStringLiteral("←")},        {124, QStringLiteral("→")},
        {125, QStringLiteral("↓")},       {126, QStringLiteral("↑")},        {115, QStringLiteral("Home")},
        {119, QStringLiteral("End")},     {116, QStringLiteral("Page Up")},  {121, QStringLiteral("Page Down")},
        {114, QStringLiteral("Insert")},  {71, QStringLiteral("Num Lock")},
    };
    return *table;
}

// The first Unicode scalar of a text, when there is one.
static std::optional<char32_t> firstScalar(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    const QString& s = *text;
    if (s[0].isHighSurrogate() && s.size() > 1 && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// The key code decides first, then the character: U+F704 gives 1, U+F717 gives 20, U+F726 gives
// 35. F21 to F35 are known only by their character, as the table ends at F20.
std::optional<int> KeyCombo::functionKeyNumber(std::uint16_t code, const std::optional<QString>& characters) {
    for (const auto& [k, n] : functionKeyCodes())
        if (k == code) return n;
    // The 35 function-key characters the desktop reports for F1 to F35.
    if (auto c = firstScalar(characters); c && *c >= 0xF704 && *c <= 0xF726) return static_cast<int>(*c - 0xF704 + 1);
    return std::nullopt;
}

std::optional<QString> KeyCombo::keyName(std::uint16_t code, const std::optional<QString>& characters) {
    if (auto n = functionKeyNumber(code, characters)) return QStringLiteral("F") + QString::number(*n);
    for (const auto& [k, name] : namedKeys())
        if (k == code) return name;
    auto c = firstScalar(characters);
    if (!c) return std::nullopt;
    if (*c >= 0xF700 && *c <= 0xF8FF) return std::nullopt;
    const char32_t u = *c;
    // isSpace covers blanks and every line break (U+0085, U+2028, U+2029 too).
    if (QChar::category(u) == QChar::Other_Control || QChar::isSpace(u)) return std::nullopt;
    // Upper case letter by letter: a key's name is as long as what it types
    // ("ß" stays, where the whole word would become "SS").
    QString name;
    for (const char32_t scalar : characters->toUcs4()) {
        const char32_t upper = QChar::toUpper(scalar);
        name += QString::fromUcs4(&upper, 1);
    }
    return name;
}

// typingWarning words its line by this. Enter, Tab, Space and Backspace are left out and count as
// keys that type.
bool KeyCombo::isNavigationKey(std::uint16_t code) {
    switch (code) {
    case 53: case 117: case 114: case 115: case 116: case 119: case 121: case 123: case 124: case 125: case 126:
        return true;
    default: return false;
    }
}

bool KeyCombo::isSystemKey(std::uint16_t code, const std::optional<QString>& characters) {
    // Code 200 with the character U+F718 is F21 and so no system key; with an ordinary letter it
    // is one.
    return code >= 128 && !functionKeyNumber(code, characters);
}

// Labels saved by older versions spell modifiers and some keys as glyphs
// ("⌥⇧R", "Right ⌘", "⌃↩"); they read as the names used now.
static QString modifierName(const QString& glyph) {
    if (glyph == QStringLiteral("⌃")) return QStringLiteral("Ctrl");
    if (glyph == QStringLiteral("⌥")) return QStringLiteral("Alt");
    if (glyph == QStringLiteral("⇧")) return QStringLiteral("Shift");
    if (glyph == QStringLiteral("⌘")) return QStringLiteral("Super");
    return glyph;
}

static QString keyNameOfGlyph(const QString& part) {
    static const std::pair<const char*, const char*> glyphs[] = {
        {"↩", "Enter"}, {"⌤", "KP_Enter"}, {"⇥", "Tab"},     {"⌫", "Backspace"}, {"⌦", "Delete"},
        {"⎋", "Esc"},   {"↖", "Home"},  {"↘", "End"},      {"⇞", "Page Up"}, {"⇟", "Page Down"}, {"Help", "Insert"},
        {"⌧", "Num Lock"}, {"fn", "Fn"},
    };
    for (const auto& [glyph, name] : glyphs)
        if (part == QString::fromUtf8(glyph)) return QString::fromUtf8(name);
    return part;
}

// "⌥⇧R" loses two glyphs and gives "R"; "Ctrl+Alt+K" loses 5 and then 4 characters and gives "K".
QString KeyCombo::keyPart() const {
    static const QString symbols = QStringLiteral("⌃⌥⇧⌘");
    int i = 0;
    while (i < label.size() && symbols.contains(label[i])) ++i;
    // "Ctrl+Alt+K", and "Ctrl++" for the plus key itself.
    for (bool more = true; more;) {
        more = false;
        for (const char* name : {"Ctrl+", "Alt+", "Shift+", "Super+"}) {
            const QLatin1String prefix(name);
            // Strictly longer, so at least one character is left as the key.
            if (label.size() - i > prefix.size() && QStringView(label).mid(i).startsWith(prefix)) {
                i += int(prefix.size());
                more = true;
            }
        }
    }
    return keyNameOfGlyph(label.mid(i));
}

// The name of a key as the interface language writes it.
static QString shownKeyName(const QString& name) {
    if (name == QLatin1String("Space")) return L(QStringLiteral("Space"));
    if (name == QLatin1String("Shift")) return L(QStringLiteral("Shift"));
    return name;
}

// "Right Alt" and "Left ⌘": the side and the key after it; none for others.
static std::optional<std::pair<bool, QString>> sidedKey(const QString& label) {
    for (const bool right : {true, false}) {
        const QLatin1String prefix(right ? "Right " : "Left ");
        if (label.size() > prefix.size() && label.startsWith(prefix))
            return std::pair{right, modifierName(label.mid(prefix.size()))};
    }
    return std::nullopt;
}

QString KeyCombo::displayLabel() const {
    // A sided label is shown without regard to mods. caps calls back here only for sided labels,
    // and this method calls caps only for the others, so the two cannot recurse endlessly.
    if (const auto sided = sidedKey(label)) {
        const QString key = shownKeyName(sided->second);
        return sided->first ? L(QStringLiteral("Right %@"), key) : L(QStringLiteral("Left %@"), key);
    }
    return caps().join(QLatin1Char('+'));
}

// The label is read as well because F21 to F35 have no entry in the code table. "F21" passes,
// while "F" alone is the letter.
bool KeyCombo::isFunctionKey() const {
    for (const auto& [k, n] : functionKeyCodes())
        if (k == keyCode) return true;
    const QString part = keyPart();
    if (part.size() < 2 || part[0] != QLatin1Char('F')) return false;
    for (int i = 1; i < part.size(); ++i)
        if (part[i] < QLatin1Char('0') || part[i] > QLatin1Char('9')) return false;
    return true;
}

bool KeyCombo::takesTypingKey() const {
    // Shift is not among these, since Shift+K still types a letter.
    if (mods.contains(Mods::command()) || mods.contains(Mods::option()) || mods.contains(Mods::control()))
        return false;
    return !isFunctionKey() && !isModifier() && !isHoldable();
}

std::optional<QString> KeyCombo::typingWarning() const {
    if (!takesTypingKey()) return std::nullopt;
    return isNavigationKey(keyCode) ? L(QStringLiteral("%@ won't work"), displayLabel())
                                    : L(QStringLiteral("%@ won't type"), displayLabel());
}

QStringList KeyCombo::caps() const {
    // Without this, "Right Alt" would skip the translation of its side. F13 has no side and comes
    // out as one cap below.
    if (mods.isEmpty() && isHoldable() && sidedKey(label)) return {displayLabel()};
    QStringList out;
    for (const QString& mod : modifierSymbols(mods)) out << shownKeyName(mod);
    out << shownKeyName(keyPart());
    return out;
}
