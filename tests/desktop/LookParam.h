#pragma once
// A look a window is tested in: an interface language, light or dark. The
// fixture puts the application in it for the test and back afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "widgets/PaperPalette.h"

namespace looks {

struct Look {
    const char* language;
    bool dark;
};
inline std::string lookName(const Look& look) { return std::string(look.language) + (look.dark ? "-dark" : "-light"); }
inline void PrintTo(const Look& look, std::ostream* out) { *out << lookName(look); }

class LookTest : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        L10n::use(AppLanguage::resolve(QString::fromLatin1(GetParam().language)));
        Appearance::follow();
        PaperPalette::followApplication();
        Appearance::setApplicationAppearance(GetParam().dark);
    }
    void TearDown() override {
        Appearance::setApplicationAppearance(std::nullopt);
        L10n::use(AppLanguage::english);
    }
};

}  // namespace looks
