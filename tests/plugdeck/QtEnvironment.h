// One QApplication for every test of a program, made before the first test and destroyed
// after the last, as a host's application outlives its plug-in.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <memory>

namespace pv::testsupport {

class TQtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "plugdeck-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace pv::testsupport
