/*
 * Picks the interface language, loads its translations and looks up and fills the texts shown. use
 * reads a table through readTable, which drops entries whose format differs from their key, then
 * swaps language and table together under one mutex and announces a change. Lookups take a shared
 * pointer to the current table and search it without the lock. The key is the English text itself,
 * so an entry not found, an unreadable table and English all show the key.
 */
#include "core/L10n.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cctype>
#include <mutex>
#include <plist/plist.h>

#include "core/Constants.h"
#include "core/KoreanParticles.h"
#include "core/Log.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/Bundle.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/NotificationCenter.h"

// --- AppLanguage ------------------------------------------------------------

const std::array<AppLanguage, 5>& AppLanguage::allCases() {
    static const std::array<AppLanguage, 5> v = {english, japanese, chinese, korean, spanish};
    return v;
}

// The code names the .lproj folder and is the value stored for the next launch, so changing one
// cuts off both.
QString AppLanguage::rawValue() const {
    switch (value_) {
    case japanese: return QStringLiteral("ja");
    case chinese: return QStringLiteral("zh-Hans");
    case korean: return QStringLiteral("ko");
    case spanish: return QStringLiteral("es");
    case english: break;
    }
    return QStringLiteral("en");
}

QString AppLanguage::nativeName() const {
    switch (value_) {
    case japanese: return QString::fromUtf8("日本語");
    case chinese: return QString::fromUtf8("简体中文");
    case korean: return QString::fromUtf8("한국어");
    case spanish: return QString::fromUtf8("Español");
    case english: break;
    }
    return QStringLiteral("English");
}

QLocale AppLanguage::locale() const { return QLocale(rawValue()); }

// Exact codes only: "ja-JP" gives none here, while resolve takes it as Japanese.
std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& code) {
    for (AppLanguage l : allCases())
        if (l.rawValue() == code) return l;
    return std::nullopt;
}

AppLanguage AppLanguage::resolve(const QString& code) {
    // "zh-Hant-TW" and "ZH_cn" both come down to "zh", so traditional Chinese gets the simplified
    // table as well; an empty code gives English.
    const QStringList pieces = code.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? QString() : pieces.first().toLower();
    if (first == QLatin1String("ja")) return japanese;
    if (first == QLatin1String("zh")) return chinese;
    if (first == QLatin1String("ko")) return korean;
    if (first == QLatin1String("es")) return spanish;
    return english;
}

// The language chosen for this launch with `rememberForSystem`, read once:
// like the system's own setting, a choice made now applies next time.
static std::optional<QString> launchLanguage() {
    // Runs on the first call and is kept, so systemDefaults has to be set before then.
    static const std::optional<QString> v = []() -> std::optional<QString> {
        auto defaults = L10n::systemDefaults ? L10n::systemDefaults() : nullptr;
        if (!defaults) return std::nullopt;
        auto value = defaults->value(QStringLiteral("AppleLanguages"));
        if (!value || !value->is_array() || value->empty() || !(*value)[0].is_string()) return std::nullopt;
        return QString::fromStdString((*value)[0].get<std::string>());
    }();
    return v;
}

AppLanguage AppLanguage::system() {
    if (auto chosen = launchLanguage()) return resolve(*chosen);
    const QStringList preferred = QLocale::system().uiLanguages();
    // Only the first preference counts: French before Japanese gives English.
    return resolve(preferred.isEmpty() ? QStringLiteral("en") : preferred.first());
}

// --- Strings tables ---------------------------------------------------------

namespace {

// A reader of the old-style strings format: `"key" = "value";` entries,
// `"key";` for a value equal to its key, comments, and unquoted words;
// optionally wrapped in braces.
class StringsReader {
public:
    explicit StringsReader(const QString& text) : s_(text) {}

    // One malformed entry refuses the whole text; no partial table is returned. An empty text is
    // valid and gives an empty table.
    std::optional<L10n::Table> read() {
        L10n::Table table;
        skip();
        bool braced = false;
        if (peek() == '{') {
            braced = true;
            ++i_;
        }
        for (;;) {
            skip();
            if (atEnd()) {
                if (braced) return std::nullopt;
                break;
            }
            if (braced && peek() == '}') {
                ++i_;
                skip();
                if (!atEnd()) return std::nullopt;
                break;
            }
            auto key = string();
            if (!key) return std::nullopt;
            skip();
            QString value = *key;
            if (peek() == '=') {
                ++i_;
                skip();
                auto v = string();
                if (!v) return std::nullopt;  // arrays, dictionaries and data are no strings
                value = *v;
                skip();
            }
            if (peek() != ';') return std::nullopt;
            ++i_;
            table.insert(*key, value);
        }
        return table;
    }

private:
    bool atEnd() const { return i_ >= s_.size(); }
    char16_t peek() const { return atEnd() ? 0 : s_.at(i_).unicode(); }

    void skip() {
        while (!atEnd()) {
            const QChar c = s_.at(i_);
            if (c.isSpace()) {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_.at(i_ + 1) == '*') {
                const qsizetype close = s_.indexOf(QStringLiteral("*/"), i_ + 2);
                i_ = close < 0 ? s_.size() : close + 2;
            } else if (c == '/' && i_ + 1 < s_.size() && s_.at(i_ + 1) == '/') {
                const qsizetype eol = s_.indexOf('\n', i_ + 2);
                i_ = eol < 0 ? s_.size() : eol + 1;
            } else {
                return;
            }
        }
    }

    static bool isWordUnit(QChar c) {
        const char16_t u = c.unicode();
        // The limit of 128 keeps the unit in the range isalnum accepts. The slash counts as part
        // of a word, so "a//b" is one word and not a comment.
        return (u < 128 && (std::isalnum(static_cast<int>(u)) || u == '_' || u == '$' || u == '+' || u == '/' ||
                            u == ':' || u == '.' || u == '-'));
    }

    std::optional<QString> string() {
        if (peek() == '"') return quoted();
        const qsizetype start = i_;
        while (!atEnd() && isWordUnit(s_.at(i_))) ++i_;
        if (i_ == start) return std::nullopt;
        return s_.mid(start, i_ - start);
    }

    static int hexValue(QChar c) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        return -1;
    }

    std::optional<QString> quoted() {
        ++i_;
        QString out;
        while (!atEnd()) {
            const QChar c = s_.at(i_++);
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            const QChar e = s_.at(i_++);
            switch (e.unicode()) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += QChar(7); break;
            case 'b': out += QChar(8); break;
            case 'f': out += QChar(12); break;
            case 'v': out += QChar(11); break;
            case 'U':
            case 'u': {
                int v = 0;
                // Exactly four digits make one UTF-16 unit: "\U00e9" gives 14 * 16 + 9 = 233, "é".
                // A character beyond U+FFFF takes two escapes, one per surrogate.
                for (int k = 0; k < 4; ++k) {
                    if (atEnd() || hexValue(s_.at(i_)) < 0) return std::nullopt;
                    v = v * 16 + hexValue(s_.at(i_++));
                }
                out += QChar(static_cast<char16_t>(v));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int v = e.unicode() - '0';
                    // At most two more octal digits: "\101" gives (1 * 8 + 0) * 8 + 1 = 65, "A".
                    for (int k = 0; k < 2 && !atEnd() && s_.at(i_) >= '0' && s_.at(i_) <= '7'; ++k)
                        v = v * 8 + (s_.at(i_++).unicode() - '0');
                    out += QChar(static_cast<char16_t>(v));
                } else {
                    out += e;  // \" \\ \' and any other escaped unit stand for themselves
                }
            }
        }
        return std::nullopt;  // unclosed
    }

    // Borrowed, not copied: the text has to outlive the reader, as the local in parseStrings does.
    const QString& s_;
    qsizetype i_ = 0;
};

std::optional<QString> decodeText(const QByteArray& bytes) {
    auto decodeWith = [&](QStringConverter::Encoding encoding, qsizetype skip) -> std::optional<QString> {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
        if (decoder.hasError()) return std::nullopt;
        return text;
    };
    // A byte order mark picks the encoding and is sliced off before decoding. Without one the
    // bytes have to be valid UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF")) return decodeWith(QStringConverter::Utf8, 3);
    if (bytes.startsWith("\xFF\xFE")) return decodeWith(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF")) return decodeWith(QStringConverter::Utf16BE, 2);
    return decodeWith(QStringConverter::Utf8, 0);
}

// Every value has to be a string; one of another type refuses the whole list. root owns the nodes,
// so value is only borrowed, while key, text and the iterator are freed here.
std::optional<L10n::Table> readPropertyList(const QByteArray& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    std::optional<L10n::Table> out;
    if (plist_get_node_type(root) == PLIST_DICT) {
        L10n::Table table;
        bool allStrings = true;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, it, &key, &value);
            if (!key) break;
            if (plist_get_node_type(value) != PLIST_STRING) {
                allStrings = false;
                // The break skips the free at the end of the loop.
                free(key);
                break;
            }
            char* text = nullptr;
            plist_get_string_val(value, &text);
            table.insert(QString::fromUtf8(key), QString::fromUtf8(text ? text : ""));
            free(text);
            free(key);
        }
        free(it);
        if (allStrings) out = table;
    }
    plist_free(root);
    return out;
}

}  // namespace

namespace L10n {

std::optional<Table> parseStrings(const QByteArray& bytes) {
    // The first bytes choose the format. A strings file cannot begin with "<", which is no word
    // unit, so the test cannot take one for a property list.
    if (bytes.startsWith("bplist") || bytes.trimmed().startsWith("<")) return readPropertyList(bytes);
    if (bytes.size() > 64 * 1024 * 1024) return std::nullopt;
    auto text = decodeText(bytes);
    if (!text) return std::nullopt;
    return StringsReader(*text).read();
}

std::optional<Table> readTable(const QString& path, const QString& languageCode) {
    const auto bytes = BoundedRead::regularFile(path, 16 * 1024 * 1024);
    if (!bytes) return std::nullopt;
    auto table = parseStrings(*bytes);
    if (!table) return std::nullopt;
    // A translation that reads its arguments differently from the English
    // text would misformat or read past them: the English text is used instead.
    for (auto it = table->begin(); it != table->end();) {
        const auto keySignature = TextFormat::signature(it.key());
        const auto valueSignature = TextFormat::signature(it.value());
        // Both signatures have to be readable; without the first test two absent ones would
        // compare equal and pass.
        if (valueSignature && keySignature == valueSignature) {
            ++it;
            continue;
        }
        Log::write(QStringLiteral("l10n: %1: dropped the translation of \"%2\": its format specifiers differ")
                       .arg(languageCode, it.key()));
        it = table->erase(it);
    }
    return table;
}

// load calls this without a null test, so a replacement has to be callable. Korean gives a path
// ending in ko.lproj/Localizable.strings.
std::function<QString(AppLanguage)> tablePath = [](AppLanguage language) {
    return Bundle::resourcesDir() + "/" + language.rawValue() + ".lproj/Localizable.strings";
};

// With a test home set, the language choice is read from and written to kDefaults() instead of the
// standard defaults. Unlike tablePath this may be empty; both users test it first.
std::function<std::shared_ptr<UserDefaults>()> systemDefaults = [] {
    return kTestHome() ? kDefaults() : UserDefaults::standard();
};

namespace {
// The mutex guards the pair, so language and table change together. A published table is const and
// is replaced, not edited.
struct State {
    std::mutex mutex;
    AppLanguage language = AppLanguage::english;
    std::shared_ptr<const Table> table = std::make_shared<Table>();
};
State& state() {
    // Not freed, so a lookup during exit still finds its mutex.
    static State* s = new State();
    return *s;
}
}  // namespace

AppLanguage language() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().language;
}

Table table() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return *state().table;
}

static std::shared_ptr<const Table> currentTable() {
    // Copying the pointer keeps this table alive for its holder even when use swaps in another.
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().table;
}

Table load(AppLanguage language) {
    if (language == AppLanguage::english) return {};
    // A table that cannot be read becomes an empty one, which leaves the texts in English while
    // the language stays as chosen.
    return readTable(tablePath(language), language.rawValue()).value_or(Table());
}

void use(AppLanguage language) {
    // Read and parsed before the lock is taken, so lookups on other threads do not wait for the
    // file.
    auto table = std::make_shared<const Table>(load(language));
    AppLanguage previous;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        previous = state().language;
        state().language = language;
        state().table = std::move(table);
    }
    // Posted after the lock is released: an observer that calls L or language on this thread would
    // otherwise block on the mutex. Choosing the same language again reloads the table without a
    // notice.
    if (previous != language) NotificationCenter::shared().post(QString::fromLatin1(appLanguageChanged));
}

void rememberForSystem(AppLanguage language) {
    // Stored as an array of one code, such as ["ko"], because launchLanguage reads the first
    // element.
    if (auto defaults = systemDefaults ? systemDefaults() : nullptr)
        defaults->set(QStringLiteral("AppleLanguages"), nlohmann::json::array({language.rawValue().toStdString()}));
}

}  // namespace L10n

QString L(const QString& key) {
    const auto table = L10n::currentTable();
    auto it = table->constFind(key);
    return it == table->constEnd() ? key : it.value();
}

QString L(const QString& format, const std::vector<FormatArg>& args) {
    // Only the format is looked up; arguments have to come translated already. Particles are
    // resolved last, since "Chrome을(를)" becomes "Chrome을" by its m, while the unfilled "%@을(를)"
    // would take the vowel form whatever the name.
    const QString filled = TextFormat::format(L(format), args, L10n::language().locale());
    // A Korean particle is known only once the name before it is.
    return L10n::language() == AppLanguage::korean ? KoreanParticles::resolve(filled) : filled;
}
