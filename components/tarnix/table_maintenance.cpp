// The table component's maintenance operations: each runs a like-named cursor operation on
// the open cursor or on a maintenance cursor, as EmptyTable does.
#include "components/dataset/dataset_types.h"
#include "components/tarnix/table_component.h"
#include "engine/core/data_engine.h"
#include "engine/formats/data_file.h"
#include "engine/formats/field_desc.h"
#include "engine/table/data_table.h"
#include "engine/table/stored_table_options.h"

namespace tarnix {

// The exclusive and natural arguments shape just the maintenance cursor of a closed table; an
// active dataset lends its own cursor as it was opened. When work throws, the refill of the rows
// is skipped and the exception reaches the caller.
void TTARNIXTable::WithTableCursor(bool exclusive, bool changesRows,
                                   const std::function<void(TDataCursor&)>& work, bool natural) {
  TPurposeGuard purpose(*this, MaintenancePurpose);
  if (Active()) {
    // Runs before work, so the operation does not start on the cursor while the dataset is in
    // another state than browsing.
    CheckBrowseMode();
    work(*TableCursor_);
    // The rows the ring holds may be gone or moved: it is refilled and the links told.
    if (changesRows) First();
    return;
  }
  // The cursor is asked for unopened, because the natural order has to be set before OpenCursor
  // runs; work then gets a cursor that is already open.
  WithMaintenanceCursor(false, exclusive, [&](TDataCursor& cursor) {
    cursor.SetStartInNaturalOrder(natural);
    cursor.OpenCursor();
    work(cursor);
  });
}

// The hooks keep a reference to progress and the pointer log, not copies, so both must outlive the
// returned object; callers here pass the component's own event members. An event without a handler
// leaves its hook unset, and a caller that invokes a hook itself has to test it first, as AddIndex
// does.
TMaintenanceHooks TTARNIXTable::HooksOf(const TProgressEvent& progress, const TLogEvent* log) {
  TMaintenanceHooks hooks;
  if (progress) {
    hooks.OnProgress = [this, &progress](unsigned percent, bool& abort) {
      progress(*this, static_cast<std::uint16_t>(percent), abort);
    };
  }
  if (log != nullptr && *log) {
    hooks.OnLog = [this, log](std::string_view text) { (*log)(*this, text); };
  }
  if (OnDataLost) {
    hooks.OnDataLost = [this](std::string_view what, bool& proceed) {
      OnDataLost(*this, what, proceed);
    };
  }
  return hooks;
}

// Needs neither exclusive access nor a refill, so an open dataset is not sent back to its first
// row. The report travels through a captured local because work returns nothing.
TMaintenanceReport TTARNIXTable::VerifyTable() {
  TMaintenanceReport report;
  WithTableCursor(
      false, false,
      [&](TDataCursor& cursor) {
        report = cursor.VerifyTable(HooksOf(OnVerifyProgress, &OnVerifyLog));
      },
      true);
  return report;
}

// An open dataset goes to its first row after the call whatever the report says, since changesRows
// is fixed beforehand and not taken from the result.
TMaintenanceReport TTARNIXTable::RepairTable(bool forceIndexRebuild) {
  TMaintenanceReport report;
  WithTableCursor(
      true, true,
      [&](TDataCursor& cursor) {
        report = cursor.RepairTable(forceIndexRebuild, HooksOf(OnRepairProgress, &OnRepairLog));
      },
      true);
  return report;
}

TMaintenanceReport TTARNIXTable::OptimizeTable() {
  TMaintenanceReport report;
  WithTableCursor(true, true, [&](TDataCursor& cursor) {
    report = cursor.OptimizeTable(HooksOf(OnOptimizeProgress));
  });
  return report;
}

// CheckInactive makes WithTableCursor take its maintenance cursor branch, which is why changesRows
// is false here: there are no rows in a ring to refill.
TMaintenanceReport TTARNIXTable::AlterTable() {
  CheckInactive();
  // Index definitions never read stand for the table's own, not for none.
  if (!IndexDefs().Updated() && IndexDefs().Count() == 0) UpdateIndexDefs();
  // Built before the cursor is opened, so a definition that cannot be turned into parameters
  // raises an error with the table untouched.
  TTableCreateParams params = DefinitionParams();
  TMaintenanceReport report;
  WithTableCursor(true, false, [&](TDataCursor& cursor) {
    // The definitions describe fields and indexes only: the table keeps its other options.
    const TDataFile& data = cursor.Table()->DataFile();
    if (data.Encrypted()) {
      // Only the password's digest is stored: the new files could not be enciphered.
      DataEngine().RaiseError(TARNIX_INVALIDPASSWORD,
                              {.DatabaseName = DatabaseName(), .TableName = cursor.TableName()});
    }
    // Has to come after DefinitionParams, whose result it completes with the options of the
    // existing file, and before AlterTable, which takes the finished parameters.
    CopyStoredOptions(data, params);
    report = cursor.AlterTable(params, {}, {}, HooksOf(OnAlterProgress));
  });
  // Reached after success alone; when the alteration throws, both definition lists keep their
  // state, so the caller can correct them and try again.
  FieldDefs().SetUpdated(false);
  IndexDefs().SetUpdated(false);
  return report;
}

TMaintenanceReport TTARNIXTable::UpgradeTable() {
  TMaintenanceReport report;
  WithTableCursor(true, true, [&](TDataCursor& cursor) {
    report = cursor.UpgradeTable(HooksOf(OnUpgradeProgress, &OnUpgradeLog));
  });
  return report;
}

void TTARNIXTable::CopyTable(std::string_view newName, std::string_view directory) {
  WithTableCursor(false, false, [&](TDataCursor& cursor) {
    cursor.CopyTable(NormalizePath(newName), NormalizePath(directory), HooksOf(OnCopyProgress));
  });
}

// A primary definition is refused before any cursor or purpose is taken. The other checks need the
// table's fields and so run inside the work.
void TTARNIXTable::AddIndex(const TIndexDef& def) {
  if (def.Options.Primary) throw EDatabaseError("A primary index cannot be added");
  WithTableCursor(true, true, [&](TDataCursor& cursor) {
    TIndexDefinition index;
    index.Name = def.Name;
    index.Unique = def.Options.Unique;
    index.Descending = def.Options.Descending;
    index.CaseInsensitive = def.Options.CaseInsensitive;
    // Values above 3 fall back to 0 instead of being cast to an enumerator out of range: 2 stays
    // 2, 7 becomes 0.
    index.Compression = static_cast<TKeyCompression>(def.Compression <= 3 ? def.Compression : 0);
    const std::vector<std::string> descending = SplitFieldNames(def.DescFields);
    for (const std::string& name : SplitFieldNames(def.Fields)) {
      int number = 0;
      // Field numbers start at 1, which leaves 0 free to mean not found; the loop ends at the
      // first match.
      for (int i = 1; i <= cursor.GetFieldCount() && number == 0; ++i) {
        if (SameFieldName(cursor.GetFieldDef(i).FieldName, name)) number = i;
      }
      if (number == 0) throw EDatabaseError(FormatText(msg::FieldNotFound, {name}));
      TIndexFieldDef field{static_cast<std::int16_t>(number), false};
      // Direction is set per field by name: with Fields naming A and B and DescFields naming B, A
      // gets false and B true.
      for (const std::string& d : descending) field.Descending |= SameFieldName(d, name);
      index.Fields.push_back(field);
    }
    TMaintenanceHooks hooks = HooksOf(OnIndexProgress);
    // This callback has no way to stop the build, so the abort flag the event sets is dropped. It
    // uses hooks by reference, which therefore stays a local that outlives the call.
    cursor.AddIndex(index, [&](unsigned percent) {
      bool ignored = false;
      if (hooks.OnProgress) hooks.OnProgress(percent, ignored);
    });
  });
  IndexDefs().SetUpdated(false);
}

void TTARNIXTable::DeleteIndex(std::string_view name) {
  WithTableCursor(true, true, [&](TDataCursor& cursor) { cursor.DeleteIndex(name); });
  IndexDefs().SetUpdated(false);
}

std::uint32_t TTARNIXTable::ExportTable(std::string_view fileName,
                                        const TTextTransferOptions& options) {
  std::uint32_t count = 0;
  WithTableCursor(false, false, [&](TDataCursor& cursor) {
    count =
        cursor.ExportTable(NormalizePath(fileName), options, HooksOf(OnExportProgress)).RecordsKept;
  });
  return count;
}

// Rows are added, so a closed table is opened exclusively and an open one is refilled from its
// first row, unlike in ExportTable.
std::uint32_t TTARNIXTable::ImportTable(std::string_view fileName,
                                        const TTextTransferOptions& options) {
  std::uint32_t count = 0;
  WithTableCursor(true, true, [&](TDataCursor& cursor) {
    count =
        cursor.ImportTable(NormalizePath(fileName), options, HooksOf(OnImportProgress)).RecordsKept;
  });
  return count;
}

}  // namespace tarnix
