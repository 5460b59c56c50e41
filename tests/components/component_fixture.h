// Runs each test in a fresh working directory holding an empty table List, with the
// default session deactivated afterwards (its temporary databases go with it).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"
#include "components/tarnix/table_component.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {

// The fields of List as the program creates it.
inline void DefineList(TTARNIXTable& table) {
  table.FieldDefs().Clear();
  table.FieldDefs().Add("QName", ftString, 20);
  table.FieldDefs().Add("HR", ftInteger);
  table.FieldDefs().Add("Map", ftString, 16);
  table.FieldDefs().Add("Area", ftString, 12);
  table.FieldDefs().Add("Kisetsu", ftString, 24);
  table.FieldDefs().Add("Jikan", ftString, 6);
  table.FieldDefs().Add("Houhou", ftString, 30);
}

// The message of the database error action raises; empty when it returns.
inline std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return {};
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous_ = std::filesystem::current_path();
    std::filesystem::current_path(Dir_.Path());
    TTARNIXTable list;
    list.SetTableName("List");
    DefineList(list);
    list.CreateTable();
  }
  void TearDown() override {
    DefaultSession().SetActive(false);
    std::filesystem::current_path(Previous_);
  }

  TTempDir Dir_;
  std::filesystem::path Previous_;
};

}  // namespace tarnix::test
