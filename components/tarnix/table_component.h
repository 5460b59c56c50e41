// TTARNIXTable: the dataset over one table of a database. Open makes an engine cursor on
// the database's directory for TableName (Exclusive, ReadOnly) in the order of IndexName or
// of the index whose fields are IndexFieldNames, limited to the master's current row when
// MasterSource/MasterFields link it to a master dataset.
//
// Table operations work open or closed: EmptyTable (the open cursor, or an exclusive
// maintenance cursor on a closed table), CreateTable from FieldDefs/IndexDefs, DeleteTable,
// RenameTable, Exists, LockTable/UnlockTable. Each holds a database purpose for its run and
// gives it up, with any maintenance cursor, on every path. The maintenance operations
// (VerifyTable, RepairTable, OptimizeTable, UpgradeTable, CopyTable, AddIndex, DeleteIndex,
// ExportTable, ImportTable; AlterTable on a closed table only) follow EmptyTable: the open cursor
// (which must be exclusive where the operation changes the table), else a maintenance cursor, the
// maintenance purpose held; they report through the On...Progress, On...Log and OnDataLost events.
// An open table whose rows an operation changed reads them anew from the first. Key search (SetKey,
// GotoKey, GotoNearest, FindKey, FindNearest) and ranges (SetRange, ApplyRange, CancelRange) work
// on the current index.
//
// TableName given as a path ("dir/List", "C:\Data\List") puts the directory part into
// DatabaseName. Ownership: the table owns its cursor and maintenance cursors; the master
// source is a link. The dataset's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/data_source.h"
#include "components/tarnix/db_dataset.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

class TTARNIXTable : public TTARNIXDBDataSet {
 public:
  TTARNIXTable();
  ~TTARNIXTable() override;

  const std::string& TableName() const { return TableName_; }
  void SetTableName(std::string_view name);
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value);
  // Empty: the primary index. Setting one of the two clears the other.
  const std::string& IndexName() const { return IndexByFields_ ? Empty_ : IndexText_; }
  void SetIndexName(std::string_view name);
  const std::string& IndexFieldNames() const { return IndexByFields_ ? IndexText_ : Empty_; }
  void SetIndexFieldNames(std::string_view names);
  TDataSource* MasterSource() const { return MasterLink_.DataSource(); }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return MasterFields_; }
  void SetMasterFields(std::string_view fields);
  TIndexDefs& IndexDefs() { return IndexDefs_; }
  const TIndexDefs& IndexDefs() const { return IndexDefs_; }
  // Reads the field and index definitions of the table (open or not).
  void UpdateFieldDefs();
  void UpdateIndexDefs();
  bool StoreDefs = false;
  std::string_view EngineVersion() const;

  // --- maintenance events ------------------------------------------------------------------------
  // Percent done; setting abort stops the operation where the cursor allows it (verify, copy,
  // export, import; repair and optimize before they change anything).
  using TProgressEvent =
      std::function<void(TTARNIXTable& sender, std::uint16_t percentDone, bool& abort)>;
  using TLogEvent = std::function<void(TTARNIXTable& sender, std::string_view text)>;
  // Something the operation cannot keep; clearing proceed stops it with the table unchanged.
  using TDataLostEvent =
      std::function<void(TTARNIXTable& sender, std::string_view what, bool& proceed)>;
  TProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress, OnIndexProgress,
      OnCopyProgress, OnOptimizeProgress, OnAlterProgress, OnImportProgress, OnExportProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

  // --- table operations ------------------------------------------------------------------------
  void EmptyTable();
  // From FieldDefs and IndexDefs (the index marked primary, else the first unique one, is
  // the primary index; none: the default one). The table must be closed.
  void CreateTable();
  void DeleteTable();
  void RenameTable(std::string_view newName);
  bool Exists();
  void LockTable();
  void UnlockTable();
  // The structural check; report.Problems lists what is wrong (empty: sound).
  TMaintenanceReport VerifyTable();
  // Exclusive: a sound table again, backups of the files first (see TDataCursor::RepairTable).
  TMaintenanceReport RepairTable(bool forceIndexRebuild = false);
  // Exclusive: the table rewritten without free slots, pages or blocks.
  TMaintenanceReport OptimizeTable();
  // Closed only (the dataset's fields would change under it), exclusive: the table takes
  // FieldDefs and IndexDefs as its new definition, read as CreateTable reads them; each field
  // keeps the values of the old field of its name, converted (a value that cannot be is
  // given up only when OnDataLost consents, else the table stays as it was). IndexDefs never
  // read are read from the table first; the table's other options stay.
  TMaintenanceReport AlterTable();
  // Exclusive: a table of an older format converted; a current one is left alone, logged.
  TMaintenanceReport UpgradeTable();
  // The table's files copied to newName, in directory ("" the table's own database).
  void CopyTable(std::string_view newName, std::string_view directory = {});
  // Exclusive: a secondary index from the definition (its Fields and DescFields name fields
  // of the table; the Primary option is refused). IndexDefs are read anew afterwards.
  void AddIndex(const TIndexDef& def);
  void DeleteIndex(std::string_view name);
  // The rows as delimited text (engine/session/cursor/text_transfer.h); the records written.
  std::uint32_t ExportTable(std::string_view fileName, const TTextTransferOptions& options = {});
  // Exclusive: the file's rows appended, all or none; the records read.
  std::uint32_t ImportTable(std::string_view fileName, const TTextTransferOptions& options = {});

  // --- key search and ranges ----------------------------------------------------------------
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  // One value per leading field of the current index.
  bool FindKey(std::span<const TVariant> values);
  void FindNearest(std::span<const TVariant> values);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(std::span<const TVariant> start, std::span<const TVariant> end);
  bool RangeApplied() const { return RangeApplied_; }

 protected:
  // A second cursor on the table for operations on a closed dataset; opened when open.
  std::unique_ptr<TDataCursor> OpenMaintenanceCursor(bool open, bool exclusive);
  void CloseMaintenanceCursor(std::unique_ptr<TDataCursor>& cursor);
  // Runs work on a maintenance cursor, closed afterwards even when work throws.
  void WithMaintenanceCursor(bool open, bool exclusive,
                             const std::function<void(TDataCursor&)>& work);
  // The pattern of EmptyTable: work on the open cursor, else on a maintenance cursor opened
  // exclusive when asked (natural: in natural order, so that a damaged index does not stop
  // the open), the maintenance purpose held. changesRows: an open table reads its rows anew.
  void WithTableCursor(bool exclusive, bool changesRows,
                       const std::function<void(TDataCursor&)>& work, bool natural = false);
  TMaintenanceHooks HooksOf(const TProgressEvent& progress, const TLogEvent* log = nullptr);

  TDataCursor* CreateHandle() override;
  void DestroyHandle() override;
  void AfterCursorOpened() override;
  void DoOnNewRecord() override;
  bool GetCanModify() const override;
  void NamesChanged() override;
  std::uint8_t* KeyBuffer() const override;
  void InternalPostKey() override;
  void InternalCancelKey() override;

 private:
  class TMasterLink : public TDataLink {
   public:
    explicit TMasterLink(TTARNIXTable& table) : Table_(table) {}

   protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;

   private:
    TTARNIXTable& Table_;
  };
  enum TKeyKind { kkLookup, kkRangeStart, kkRangeEnd, kkCount };

  // The table definition FieldDefs and IndexDefs give (CreateTable; database errors for
  // a field type or index field they cannot give).
  TTableCreateParams DefinitionParams();
  void SetIndexOnCursor(TDataCursor& cursor);
  void ReopenForIndex(const std::string& oldText, bool oldByFields);
  std::string ResolveIndexName();
  void MasterChanged();
  bool MasterLinkActive() const;
  void ApplyMasterRange();
  void BeginKeyEdit(TKeyKind kind, bool clear);
  // Leading index fields with a value in a key buffer.
  unsigned KeyFieldCount(const std::uint8_t* key) const;
  void FillKey(std::span<const TVariant> values);
  void ApplyCursorRange();
  bool PositionNearest(const std::uint8_t* key, unsigned count);

  std::string TableName_;
  bool Exclusive_ = false;
  bool ReadOnly_ = false;
  std::string IndexText_;
  bool IndexByFields_ = false;
  const std::string Empty_;
  std::string MasterFields_;
  TMasterLink MasterLink_;
  TIndexDefs IndexDefs_;
  std::unique_ptr<TDataCursor> TableCursor_;
  mutable std::vector<std::uint8_t> KeyBuffers_[kkCount];
  std::vector<std::uint8_t> SavedKey_;
  TKeyKind KeyKind_ = kkLookup;
  bool RangeApplied_ = false;
};

}  // namespace tarnix
