#include "tools/tool_database.h"

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/table/table_names.h"

namespace tarnix::tool {

TToolDatabase::TToolDatabase(std::string_view dir) {
  TDataEngine& engine = DataEngine();
  engine.Startup();
  Session_ = engine.CreateSession();
  try {
    // The database's name only appears in messages, but the name "Memory" would make it
    // an in-memory database: what the command writes would vanish with the process.
    const std::string name =
        SameText(TrimBlanks(dir), "Memory") ? "./" + std::string(dir) : std::string(dir);
    Directory_ = &Session_->OpenDirectory(name, dir);
  } catch (...) {
    engine.FreeSession(Session_);
    engine.Shutdown();
    throw;
  }
}

TToolDatabase::~TToolDatabase() {
  TDataEngine& engine = DataEngine();
  try {
    Session_->CloseDirectory(Directory_);
    engine.FreeSession(Session_);
    engine.Shutdown();
  } catch (const ETARNIXEngineError&) {
    // The process ends right after; nothing is left to save.
  }
}

std::string ToolTableName(std::string_view name) {
  // Only the data extension goes: the engine refuses a path or an over-long name itself.
  return std::string(BareTableName(name, DataEngine().TableDataExtension()));
}

TTableUse::TTableUse(TDataDirectory& directory, std::string_view name, bool exclusive, bool writer)
    : Directory_(directory),
      Table_(&directory.OpenTable(name, {.Writer = writer, .Exclusive = exclusive})),
      Writer_(writer) {}

void TTableUse::Close() {
  if (Table_ == nullptr) return;
  TDataTable& table = *Table_;
  Table_ = nullptr;
  Directory_.CloseTable(table, true, Writer_);
}

TTableUse::~TTableUse() {
  try {
    Close();
  } catch (const ETARNIXEngineError&) {
    // Only reached after another error, which is the one to report.
  }
}

}  // namespace tarnix::tool
