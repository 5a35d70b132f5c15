#pragma once
// A test program whose log lines and state go to a fresh test home, never
// the user's: register once per program with a name prefix.
#include <gtest/gtest.h>

#include <memory>

#include "support/TempDir.h"

namespace testhome {

class Environment : public ::testing::Environment {
public:
    explicit Environment(QString prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        home_ = std::make_unique<TempDir>(prefix_);
        qputenv("QUORLINE_TEST_HOME", home_->path().toLocal8Bit());
    }
    void TearDown() override { home_.reset(); }

private:
    QString prefix_;
    std::unique_ptr<TempDir> home_;
};

inline ::testing::Environment* registerHome(const char* prefix) {
    return ::testing::AddGlobalTestEnvironment(new Environment(QString::fromLatin1(prefix)));
}

}  // namespace testhome
