// A test fixture that gives each test a fresh store with its own temporary data file and key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class StoreTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The temporary directory that holds the data file.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};
