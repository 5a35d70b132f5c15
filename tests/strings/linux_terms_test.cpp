// Every interface text speaks of a Linux desktop: no macOS key glyph and no
// macOS facility (Mac, Dock, Finder, the menu bar, System Settings, Apple's
// voices, /Applications, an Accessibility or microphone permission) in the English texts the sources look up, nor in
// any table's keys or translations. A text that must name one is listed
// below with its reason.
#include <cstring>
#include <gtest/gtest.h>

#include "SourceTexts.h"

namespace {

using namespace sourcetexts;

struct Exception {
    const char* text;
    const char* reason;
};

// Texts allowed to hold a listed term, each with why. None so far: a
// catalogue application's own name would go here.
const std::vector<Exception>& exceptions() {
    static const std::vector<Exception> list = {};
    return list;
}

struct Term {
    QRegularExpression pattern;
    const char* what;
};

const std::vector<Term>& terms() {
    static const std::vector<Term> list = {
        {QRegularExpression(QStringLiteral("[⌘⌥⌃]")), "a macOS modifier glyph"},
        {QRegularExpression(QStringLiteral("\\bMac(?:'s)?\\b")), "Mac"},
        {QRegularExpression(QStringLiteral("macOS")), "macOS"},
        {QRegularExpression(QStringLiteral("\\bDock\\b")), "Dock"},
        {QRegularExpression(QStringLiteral("Finder")), "Finder"},
        {QRegularExpression(QStringLiteral("menu[ -]bar"), QRegularExpression::CaseInsensitiveOption), "menu bar"},
        {QRegularExpression(QStringLiteral("System Settings")), "System Settings"},
        {QRegularExpression(QStringLiteral("Apple")), "Apple"},
        {QRegularExpression(QStringLiteral("/Applications")), "/Applications"},
        // Accessibility is a bus the desktop switches on, not a permission
        // granted to an application.
        {QRegularExpression(QStringLiteral("\\bGrant\u2026|grant Accessibility|Accessibility permission|"
                                           "Needs Accessibility|permissions? left")),
         "an Accessibility permission to grant"},
        {QRegularExpression(QStringLiteral("손쉬운 사용|アクセシビリティの許可|辅助功能权限")),
         "an Accessibility permission (translated)"},
        // The microphone opens or not: no permission is asked for it.
        {QRegularExpression(QStringLiteral("permission not granted|grant it in|Settings › Permissions")),
         "a microphone permission to grant"},
        {QRegularExpression(QStringLiteral("未获授权|权限.中授予|권한에서 허용|권한이 허용|権限で許可|許可されていない|"
                                           "concédelo|falta el permiso")),
         "a microphone permission (translated)"},
        {QRegularExpression(QStringLiteral("iPhone|iPad|Vocalizer")), "an Apple device or voice"},
        // The same facilities in the tables' own words.
        {QRegularExpression(QStringLiteral("メニューバー|菜单栏|메뉴 막대|barra de menús")), "menu bar (translated)"},
        {QRegularExpression(QStringLiteral("程序坞|システム設定|系统设置|시스템 설정|Ajustes del Sistema")),
         "Dock or System Settings (translated)"},
    };
    return list;
}

bool excepted(const QString& text) {
    for (const Exception& e : exceptions())
        if (text == QString::fromUtf8(e.text)) return true;
    return false;
}

// The terms a text holds, "" when none.
QString termsIn(const QString& text) {
    QStringList found;
    for (const Term& t : terms())
        if (t.pattern.match(text).hasMatch()) found << t.what;
    return found.join(", ");
}

TEST(LinuxTerms, TheTermsAreFoundWhereTheyStandAndNowhereElse) {
    const struct {
        const char* text;
        const char* found;
    } cases[] = {
        {"Hold right ⌥", "a macOS modifier glyph"},
        {"on this Mac.", "Mac"},
        {"this Mac's voices", "Mac"},
        {"Machine learning and a macro", ""},
        {"Used by macOS.", "macOS"},
        {"Show icon in Dock", "Dock"},
        {"Docker", ""},
        {"Quit menu-bar apps", "menu bar"},
        {"Your Menu Bar", "menu bar"},
        {"Open System Settings…", "System Settings"},
        {"Apple voices", "Apple"},
        {"Move it to /Applications", "/Applications"},
        {"メニューバーに", "menu bar (translated)"},
        {"Microphone access is off — grant it in Settings › Permissions", "a microphone permission to grant"},
        {"No microphone input (permission not granted?)", "a microphone permission to grant"},
        {"マイクの入力がありません（許可されていない可能性があります）", "a microphone permission (translated)"},
        {"Download more voices on your iPhone", "an Apple device or voice"},
        {"Grant access to the microphone", ""},
        {"Alt+Shift+R, Right Super, Ctrl+V", ""},
        {"⇧ Shift", ""},  // an arrow, not a macOS facility
    };
    for (const auto& c : cases) EXPECT_EQ(termsIn(QString::fromUtf8(c.text)), QString::fromUtf8(c.found)) << c.text;
}

TEST(LinuxTerms, NoInterfaceTextNamesAMacFacility) {
    QStringList offending;
    const auto keys = sourceKeys();
    ASSERT_GT(keys.size(), 100u) << "the scan found too few lookups: is the source folder right?";
    for (const auto& [key, found] : keys)
        if (const QString t = termsIn(key); !t.isEmpty() && !excepted(key))
            offending << found.where + "  \"" + key + "\"  (" + t + ")";
    for (const char* language : kTableLanguages) {
        const auto table = sourcetexts::table(language);
        ASSERT_TRUE(table.has_value()) << language << ": the table does not read or parse";
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            for (const QString& text : {it.key(), it.value()})
                if (const QString t = termsIn(text); !t.isEmpty() && !excepted(it.key()))
                    offending << QString::fromLatin1(language) + "  \"" + text + "\"  (" + t + ")";
        }
    }
    EXPECT_TRUE(offending.isEmpty()) << offending.size() << " texts name a macOS facility:\n"
                                     << offending.join("\n").toStdString();
}

TEST(LinuxTerms, EveryExceptionIsStillInUseAndGivesItsReason) {
    const auto keys = sourceKeys();
    for (const Exception& e : exceptions()) {
        EXPECT_TRUE(keys.count(QString::fromUtf8(e.text))) << "no longer looked up: " << e.text;
        EXPECT_GT(std::strlen(e.reason), 10u) << e.text;
    }
}

}  // namespace
