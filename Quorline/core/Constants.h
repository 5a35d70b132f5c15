#pragma once
// Build variant, file locations and the constants several subsystems share.
// Each value is computed once, on first use, and never changes afterwards.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/Color.h"

class UserDefaults;

bool kIsReleaseVariant();
const QString& kBundleID();
const std::optional<QString>& kTestHome();
bool kIsTestRun();
std::shared_ptr<UserDefaults> kDefaults();
const QString& kVariantSuffix();
const QString& kVariantSlug();
const QString& kSupportDir();
const QString& kSocketPath();
const QString& kVenvPython();
const QString& kEngineAgentLabel();
const QString& kEngineAgentPlist();
int kEnginePort();
const QString& kEngineHTTP();
const QString& kServerScript();
const QString& kSetupScript();
const QString& kFetchWhisperScript();
// The folder of a speech part ("whisper", "piper", "kokoro"): where the
// speech package installed it in the release variant, else where
// scripts/setup put it (or the folder QUORLINE_<PART>_HOME names).
QString kSpeechPartDir(const QString& part);
const std::vector<double>& kSpeeds();

const RGBAColor& kGlowViolet();
const DynamicColor& kBodyColor();
const RGBAColor& kHighlightBG();
const RGBAColor& kHighlightInk();
const RGBAColor& kHighlightSentenceBG();

// Path of a file shipped with the application (the resources folder beside the
// executable). The development variant falls back to "./<folder>/<name>" so a
// build run from the source tree finds its scripts; the release variant never
// looks in the working folder. The engine's files are in "engine", the
// recogniser's in kRecogniserFolder.
QString bundledResource(const QString& name, const QString& folder = QStringLiteral("engine"));
inline constexpr const char* kRecogniserFolder = "recogniser";
// "%gx" without locale: 1.0 → "1x", 2.25 → "2.25x".
QString speedTitle(double speed);
// Opens a URL with the desktop's handler; a test run prints instead. When no
// program could open it (no browser), `failed` runs on the main thread.
void openInBrowser(const QString& url, std::function<void()> failed = {});
// The same with another opener program that answers as xdg-open does; `done`
// hears whether it opened the URL (it may come only when the browser ends).
// A browser that fails after `shownAfter` seconds had shown the page.
void openWith(const QString& program, const QString& url, std::function<void(bool opened)> done,
              double shownAfter = 10);

// The rules behind the constants, as pure functions of their inputs, so they
// can be checked without restarting the process.
namespace ConstantRules {
bool isReleaseIdentifier(const std::optional<QString>& bundleIdentifier);
std::optional<QString> testHome(bool release, const std::optional<QString>& envValue);
bool isTestRun(const std::optional<QString>& testHome, const std::vector<QString>& arguments);
int enginePort(bool release, const std::optional<QString>& testHome, const std::optional<QString>& portValue);
// Base-10 integer with an optional sign, digits only, no overflow.
std::optional<int> parseInteger(const QString& text);
QString supportDir(bool release, const std::optional<QString>& testHome, const QString& applicationSupport);
QString bundledResource(bool release, const QString& name, const QString& shippedPath, const QString& workingDir,
                        const QString& folder = QStringLiteral("engine"));
QString speechPartDir(bool release, const QString& part, const QString& installedDir,
                      const std::optional<QString>& envValue);
}  // namespace ConstantRules
