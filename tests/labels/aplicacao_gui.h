#pragma once
// A GUI application for the whole test program, as the host has one: printing on the current printer
// and the operator's message window need it.
#include <QApplication>

#include <memory>

#include <gtest/gtest.h>

namespace kvtest {

class AplicacaoGui : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char nome[] = "kvtest";
        static char* argv[] = {nome, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const aplicacaoGui = ::testing::AddGlobalTestEnvironment(new AplicacaoGui);

}  // namespace kvtest
