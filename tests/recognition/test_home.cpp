// Log lines of the recogniser go to a test home, never the user's log.
#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {
class TestHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>(QStringLiteral("quorline-recognition-home-"));
        qputenv("QUORLINE_TEST_HOME", home_->path().toLocal8Bit());
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new TestHome);
}  // namespace
