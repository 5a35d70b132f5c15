#pragma once
// A test home for a whole test program, so its log lines and user state go
// to a temporary folder, never the user's. A program registers it once:
//   static const auto* home = ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment("quorline-x-home-"));
#include <gtest/gtest.h>

#include <memory>

#include "support/TempDir.h"

class TestHomeEnvironment : public ::testing::Environment {
public:
    explicit TestHomeEnvironment(QString prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        home_ = std::make_unique<TempDir>(prefix_);
        qputenv("QUORLINE_TEST_HOME", home_->path().toLocal8Bit());
    }
    void TearDown() override { home_.reset(); }

private:
    QString prefix_;
    std::unique_ptr<TempDir> home_;
};

namespace testhome {
// Registers a test home for the whole program: testhome::registerHome("quorline-x-home-").
inline ::testing::Environment* registerHome(const char* prefix) {
    return ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment(QString::fromLatin1(prefix)));
}
}  // namespace testhome
