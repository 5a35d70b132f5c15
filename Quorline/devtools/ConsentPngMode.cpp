// --connect-consent-png <folder>: the consent panel for a verified and an
// unverified client, light and dark.
#include "connect-consent/ConsentPanel.h"
#include "devtools/RenderingModes.h"
#include "shell/app/DevModes.h"

QL_DEV_MODE(connectConsentPng, "--connect-consent-png") {
    const QString folder = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    RenderingModes::applyLanguageOption(arguments);
    return RenderingModes::result(ConsentPanel::renderSamples(folder), folder);
}
