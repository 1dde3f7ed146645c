// A test fixture that gives each test a fresh store with its own temporary data file and key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "store/records.h"

class StoreTest : public testing::Test {
 protected:
  // Loads a fresh store from dataFile(), which does not exist before.
  void SetUp() override;
  void TearDown() override;

  // The temporary directory that holds the data file.
  const std::filesystem::path& dir() const { return dir_; }
  // The file the store was loaded from and saves to.
  std::string dataFile() const { return (dir_ / "data.json").string(); }

  // Moves dir() aside, so that every save fails as when the data file's directory vanishes, and
  // back again.
  void takeDirectoryAway();
  void bringDirectoryBack();

 private:
  std::filesystem::path dir_;
};

// Sets the scene in the program's store: change(db) is applied, published and saved, as if a
// request had made it.
void changeStore(const std::function<void(DB&)>& change);
