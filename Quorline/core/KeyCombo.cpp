#include "core/KeyCombo.h"

#include <limits>

#include "core/L10n.h"
#include "platform/KeyCodes.h"

const KeyCombo& KeyCombo::defaultRead() {
    static const KeyCombo c{15, Mods::option() | Mods::shift(), QStringLiteral("⌥⇧R")};
    return c;
}

const KeyCombo& KeyCombo::defaultVoice() {
    static const KeyCombo c{61, Mods{}, QStringLiteral("Right ⌥")};
    return c;
}

const std::vector<std::pair<std::uint16_t, QString>>& KeyCombo::holdableKeys() {
    static const auto* keys = new std::vector<std::pair<std::uint16_t, QString>>{
        {54, QStringLiteral("Right ⌘")}, {55, QStringLiteral("Left ⌘")}, {56, QStringLiteral("Left ⇧")},
        {60, QStringLiteral("Right ⇧")}, {58, QStringLiteral("Left ⌥")}, {61, QStringLiteral("Right ⌥")},
        {59, QStringLiteral("Left ⌃")},  {62, QStringLiteral("Right ⌃")}, {63, QStringLiteral("fn")},
        {105, QStringLiteral("F13")},    {107, QStringLiteral("F14")},    {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")},    {64, QStringLiteral("F17")},     {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},     {90, QStringLiteral("F20")},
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
    auto name = keyName(event.keyCode, event.charactersIgnoringModifiers);
    if (!name) return std::nullopt;
    return KeyCombo{event.keyCode, m, modifierSymbols(m).join(QString()) + *name};
}

std::optional<KeyCombo> KeyCombo::fromHeldKeyEvent(const KeyEvent& event) {
    if (event.type != KeyEvent::Type::keyDown && event.type != KeyEvent::Type::flagsChanged) return std::nullopt;
    auto label = holdableLabel(event.keyCode);
    if (!label) return std::nullopt;
    KeyCombo combo{event.keyCode, Mods{}, *label};
    const std::uint64_t flag = combo.heldFlag();
    // A flags change that lacks the key's own flag is the key going up.
    if (event.type == KeyEvent::Type::flagsChanged && flag != 0 && (event.flags & flag) == 0) return std::nullopt;
    return combo;
}

KeyCombo KeyCombo::fromLegacyName(const QString& name) {
    if (name == QLatin1String("rightCommand")) return {54, Mods{}, QStringLiteral("Right ⌘")};
    if (name == QLatin1String("rightControl")) return {62, Mods{}, QStringLiteral("Right ⌃")};
    if (name == QLatin1String("f13")) return {105, Mods{}, QStringLiteral("F13")};
    return defaultVoice();
}

std::uint64_t KeyCombo::heldFlag() const { return KeyCodes::modifierFlag(keyCode); }

bool KeyCombo::matches(std::int64_t eventKeyCode, std::uint64_t flags) const {
    if (eventKeyCode != static_cast<std::int64_t>(keyCode)) return false;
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
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        n = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) return std::nullopt;
        n = static_cast<long long>(d);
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

QStringList KeyCombo::modifierSymbols(Mods m) {
    QStringList out;
    if (m.contains(Mods::control())) out << QStringLiteral("⌃");
    if (m.contains(Mods::option())) out << QStringLiteral("⌥");
    if (m.contains(Mods::shift())) out << QStringLiteral("⇧");
    if (m.contains(Mods::command())) out << QStringLiteral("⌘");
    return out;
}

const std::vector<std::pair<std::uint16_t, int>>& KeyCombo::functionKeyCodes() {
    static const auto* table = new std::vector<std::pair<std::uint16_t, int>>{
        {122, 1},  {120, 2},  {99, 3},   {118, 4},  {96, 5},   {97, 6},   {98, 7},  {100, 8}, {101, 9}, {109, 10},
        {103, 11}, {111, 12}, {105, 13}, {107, 14}, {113, 15}, {106, 16}, {64, 17}, {79, 18}, {80, 19}, {90, 20},
    };
    return *table;
}

const std::vector<std::pair<std::uint16_t, QString>>& KeyCombo::namedKeys() {
    static const auto* table = new std::vector<std::pair<std::uint16_t, QString>>{
        {36, QStringLiteral("↩")},  {76, QStringLiteral("⌤")},  {48, QStringLiteral("⇥")},
        {49, QStringLiteral("Space")}, {51, QStringLiteral("⌫")}, {117, QStringLiteral("⌦")},
        {53, QStringLiteral("⎋")},  {123, QStringLiteral("←")}, {124, QStringLiteral("→")},
        {125, QStringLiteral("↓")}, {126, QStringLiteral("↑")}, {115, QStringLiteral("↖")},
        {119, QStringLiteral("↘")}, {116, QStringLiteral("⇞")}, {121, QStringLiteral("⇟")},
        {114, QStringLiteral("Help")}, {71, QStringLiteral("⌧")},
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
    return characters->toUpper();
}

bool KeyCombo::isNavigationKey(std::uint16_t code) {
    switch (code) {
    case 53: case 117: case 114: case 115: case 116: case 119: case 121: case 123: case 124: case 125: case 126:
        return true;
    default: return false;
    }
}

bool KeyCombo::isSystemKey(std::uint16_t code, const std::optional<QString>& characters) {
    return code >= 128 && !functionKeyNumber(code, characters);
}

QString KeyCombo::keyPart() const {
    static const QString symbols = QStringLiteral("⌃⌥⇧⌘");
    int i = 0;
    while (i < label.size() && symbols.contains(label[i])) ++i;
    return label.mid(i);
}

QString KeyCombo::displayLabel() const {
    if (label.startsWith(QLatin1String("Right "))) return L(QStringLiteral("Right %@"), label.mid(6));
    if (label.startsWith(QLatin1String("Left "))) return L(QStringLiteral("Left %@"), label.mid(5));
    if (keyPart() == QLatin1String("Space")) return label.left(label.size() - 5) + L(QStringLiteral("Space"));
    return label;
}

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
    if (mods.isEmpty() && isHoldable()) return {displayLabel()};
    QStringList out = modifierSymbols(mods);
    const QString part = keyPart();
    out << (part == QLatin1String("Space") ? L(QStringLiteral("Space")) : part);
    return out;
}
