// ALTER TABLE and UPGRADE TABLE at execution: the statement's items applied to the table's
// current definition give the complete new one, which the cursor's AlterTable writes.
#include <algorithm>
#include <optional>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/index_header.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/stored_table_options.h"
#include "sql/statements/column_fields.h"
#include "sql/statements/statement_directory.h"
#include "sql/statements/table_cursor.h"
#include "sql/statements/table_statement.h"

namespace tarnix {

namespace {

// A field of the definition being built: where its values come from (an old field number,
// 0 for a new field) and an id that index definitions name it by while fields move.
struct TWorkField {
  TFieldDesc Desc;
  std::int16_t Source = 0;
  int Id = 0;
};

// Because fields are named by id and not by place, ADD, DROP and REDEFINE can move fields without
// touching the indexes.
struct TWorkIndex {
  TIndexDefinition Def;       // field numbers are TWorkField ids (hidden fields their own)
  bool RecordIDOnly = false;  // the primary index the engine makes when none is defined
};

// Keeps a working copy of the open table's definition. Apply runs once per item in statement
// order, each seeing what the earlier ones left; Build then turns ids into final field numbers.
class TAlterBuilder {
 public:
  TAlterBuilder(TDataCursor& cursor, std::string database)
      : C_(cursor), Database_(std::move(database)) {
    // An old field's id is its old number, so the field numbers in the stored index definitions
    // already serve as ids.
    for (int n = 1; n <= C_.GetFieldCount(); ++n) {
      const TFieldDesc& f = C_.GetFieldDef(n);
      Fields_.push_back({f, static_cast<std::int16_t>(n), n});
    }
    // With 5 old fields the first new one gets id 6. Ids are not given out twice, so an index on a
    // dropped field cannot come to mean a later field of the same name.
    NextId_ = C_.GetFieldCount() + 1;
    for (unsigned slot = 0; slot < C_.GetIndexCount(); ++slot) {
      const TIndexDesc& desc = C_.GetIndexDef(slot);
      TWorkIndex index;
      index.Def = Definition(desc);
      // A first index on RecordID alone counts as having no primary key, so that a key can still
      // be added.
      index.RecordIDOnly =
          slot == 0 && desc.FieldCount() == 1 && desc.IndexField(0) == RecordIDFieldNumber;
      if (slot == 0) {
        Primary_ = std::move(index);
      } else {
        Secondary_.push_back(std::move(index));
      }
    }
    const TIndexDesc& text = C_.Table()->IndexFile().GetIndexDesc(TextIndexSlot);
    if (!text.IsEmpty()) TextIndex_ = Definition(text);
  }

  void Apply(const TAlterItem& item) {
    if (item.IsPrimaryKey) {
      ApplyKey(item);
      return;
    }
    if (item.Action == aaAdd) {
      if (Find(item.Definition.Name) != nullptr)
        RaiseField(TARNIX_INVALIDFIELDNAME, item.Definition.Name);
      TWorkField field{FieldFromColumn(item.Definition), 0, NextId_++};
      Place(std::move(field), item.Definition.Position);
      // The id is looked up again because Place may have put the field anywhere in the list.
      ColumnConstraints(item.Definition, Fields_[Index(item.Definition.Name)].Id);
      return;
    }
    TWorkField* field = Find(item.ColumnName);
    if (field == nullptr) RaiseField(TARNIX_INVALIDFIELDNAME, item.ColumnName);
    if (item.Action == aaDrop) {
      // Indexes on the field are not checked here but in Build, so a later item of the same
      // statement may still drop or replace the primary key that uses it. The entry is taken
      // before the erase, which ends the life of what field points to.
      Dropped_.push_back({field->Id, field->Desc.FieldName});
      Fields_.erase(Fields_.begin() + Index(item.ColumnName));
      return;
    }
    // REDEFINE: a new name must not be another field's.
    const TWorkField* other = Find(item.Definition.Name);
    // Comparing ids lets a column be redefined under its own name.
    if (other != nullptr && other->Id != field->Id)
      RaiseField(TARNIX_INVALIDFIELDNAME, item.Definition.Name);
    // Source and id carry over: the new definition still draws on the old field's values, and its
    // indexes follow it through a rename. Like the position below, this must be read before the
    // erase.
    TWorkField redefined{FieldFromColumn(item.Definition), field->Source, field->Id};
    const std::size_t at = Index(item.ColumnName);
    Fields_.erase(Fields_.begin() + static_cast<std::ptrdiff_t>(at));
    // Without a position the field returns to its old place: taken from offset 2, it is placed at
    // position 3, which is offset 2 again. A given position counts among the other fields only.
    Place(std::move(redefined), item.Definition.Position == 0 ? at + 1 : item.Definition.Position);
    ColumnConstraints(item.Definition, Fields_[Index(item.Definition.Name)].Id);
  }

  // The complete definition with the table's options, those the statement gives replacing.
  TTableCreateParams Build(const TTableOptions& options, std::vector<std::int16_t>& sources) {
    TTableCreateParams params;
    const TDataFile& data = C_.Table()->DataFile();
    // The stored options go in first and the statement's at the very end, so that the latter win.
    CopyStoredOptions(data, params);
    if (data.Encrypted() && !options.HasEncryption) {
      // Only the password's digest is stored: the new files cannot be enciphered without it.
      DataEngine().RaiseError(TARNIX_INVALIDPASSWORD,
                              {.DatabaseName = Database_, .TableName = C_.TableName()});
    }
    // sources runs parallel to params.Fields. Dropping the second of three fields and adding one
    // at the end gives 1, 3, 0.
    for (const TWorkField& f : Fields_) {
      params.Fields.push_back(f.Desc);
      params.Fields.back().FieldNumber = 0;
      sources.push_back(f.Source);
    }
    // The primary index leads the list as it does in the table's slots, so once there is a
    // secondary index even the RecordID one is written out.
    const bool anyIndex = !Primary_.RecordIDOnly || !Secondary_.empty();
    if (anyIndex) {
      params.Indexes.push_back(Renumbered(Primary_.Def));
      for (const TWorkIndex& index : Secondary_) params.Indexes.push_back(Renumbered(index.Def));
    }
    // A text index clause replaces the old column list as a whole. Names are looked up after all
    // items are applied, so it may name a column that this statement adds.
    if (options.HasTextIndex) {
      TextIndex_.emplace();
      for (const std::string& name : options.TextIndexColumns) {
        const TWorkField* f = Find(name);
        if (f == nullptr) RaiseField(TARNIX_INVALIDFIELDNAME, name);
        TextIndex_->Fields.push_back({static_cast<std::int16_t>(f->Id), false});
      }
    }
    if (TextIndex_) params.TextIndex = Renumbered(*TextIndex_);
    ApplyTableOptions(options, params);
    return params;
  }

 private:
  static TIndexDefinition Definition(const TIndexDesc& desc) {
    TIndexDefinition def;
    def.Name = std::string(TrimBlanks(desc.Name()));
    def.Unique = desc.Unique();
    def.CaseInsensitive = desc.CaseInsensitive();
    def.Descending = desc.Descending();
    def.NoKeyStats = desc.NoKeyStats();
    def.Compression = desc.Compression();
    for (unsigned i = 0; i < desc.FieldCount(); ++i)
      def.Fields.push_back({desc.IndexField(i), desc.FieldDescending(i)});
    return def;
  }

  [[noreturn]] void RaiseField(TErrorCode code, std::string_view name) const {
    DataEngine().RaiseError(
        code,
        {.DatabaseName = Database_, .TableName = C_.TableName(), .FieldName = std::string(name)});
  }

  // The pointer holds only until Fields_ next gains or loses an element.
  TWorkField* Find(std::string_view name) {
    for (TWorkField& f : Fields_) {
      if (SameFieldName(f.Desc.FieldName, name)) return &f;
    }
    return nullptr;
  }
  // Gives Fields_.size() for an unknown name; Apply asks only after a successful Find or a Place.
  std::size_t Index(std::string_view name) const {
    for (std::size_t i = 0; i < Fields_.size(); ++i) {
      if (SameFieldName(Fields_[i].Desc.FieldName, name)) return i;
    }
    return Fields_.size();
  }

  // position: 1-based place among the fields, 0 or past the end: last.
  void Place(TWorkField field, std::size_t position) {
    // Among 4 fields, position 2 inserts at offset 1, while 0 and 9 both insert at offset 4.
    const std::size_t at = position == 0 ? Fields_.size() : std::min(position - 1, Fields_.size());
    Fields_.insert(Fields_.begin() + static_cast<std::ptrdiff_t>(at), std::move(field));
  }

  TIndexDefinition KeyOf(const TIndexClause& clause) {
    TIndexDefinition def;
    def.Name = clause.Name;
    def.Unique = true;
    def.CaseInsensitive = clause.CaseInsensitive;
    def.Compression = KeyCompressionOf(clause);
    for (const TIndexColumn& column : clause.Columns) {
      // Hidden fields are tried first and go in under their own number, which Renumbered leaves
      // alone.
      if (const TFieldDesc* hidden = FindHiddenFieldDesc(column.Name)) {
        def.Fields.push_back({hidden->FieldNumber, column.Descending});
        continue;
      }
      const TWorkField* f = Find(column.Name);
      if (f == nullptr) RaiseField(TARNIX_INVALIDFIELDNAME, column.Name);
      def.Fields.push_back({static_cast<std::int16_t>(f->Id), column.Descending});
    }
    return def;
  }

  // Clearing the flag makes a further ADD of a key fail and makes Build list the indexes.
  void SetPrimary(TIndexDefinition def) {
    Primary_.Def = std::move(def);
    Primary_.RecordIDOnly = false;
  }

  // DROP falls back to the unique index on RecordID and raises nothing when there was no key. Only
  // ADD objects to an existing key; any other action replaces it, and DROP followed by ADD in one
  // statement passes.
  void ApplyKey(const TAlterItem& item) {
    if (item.Action == aaDrop) {
      Primary_.Def = {};
      Primary_.Def.Fields = {{RecordIDFieldNumber, false}};
      Primary_.Def.Unique = true;
      Primary_.RecordIDOnly = true;
      return;
    }
    if (item.Action == aaAdd && !Primary_.RecordIDOnly) {
      DataEngine().RaiseError(TARNIX_PRIMARYKEYREDEFINE,
                              {.DatabaseName = Database_, .TableName = C_.TableName()});
    }
    SetPrimary(KeyOf(item.PrimaryKey));
  }

  // PRIMARY KEY and UNIQUE written with a column.
  void ColumnConstraints(const TColumnDefinition& column, int id) {
    if (column.PrimaryKey) {
      // Refused even when the existing key is on this very column.
      if (!Primary_.RecordIDOnly) {
        DataEngine().RaiseError(TARNIX_PRIMARYKEYREDEFINE,
                                {.DatabaseName = Database_, .TableName = C_.TableName()});
      }
      TIndexDefinition def;
      def.Unique = true;
      def.Fields = {{static_cast<std::int16_t>(id), false}};
      SetPrimary(std::move(def));
    }
    if (column.Unique) {
      TWorkIndex index;
      // The index takes the column's name, whereas a primary key written with a column has none.
      index.Def.Name = column.Name;
      index.Def.Unique = true;
      index.Def.Fields = {{static_cast<std::int16_t>(id), false}};
      Secondary_.push_back(std::move(index));
    }
  }

  // Ids become the fields' new numbers; an index on a dropped field is refused.
  TIndexDefinition Renumbered(TIndexDefinition def) const {
    for (TIndexFieldDef& field : def.Fields) {
      if (field.Number < 0) continue;  // hidden fields keep their numbers
      const int id = field.Number;
      std::size_t at = Fields_.size();
      for (std::size_t i = 0; i < Fields_.size(); ++i) {
        if (Fields_[i].Id == id) at = i;
      }
      // No field has this id any more, so it was dropped; its name is looked up just for the
      // error.
      if (at == Fields_.size()) {
        std::string name;
        for (const auto& [droppedId, droppedName] : Dropped_) {
          if (droppedId == id) name = droppedName;
        }
        DataEngine().RaiseError(
            TARNIX_SEARCHCOLREQD,
            {.DatabaseName = Database_,
             .TableName = C_.TableName(),
             .FieldName = name,
             .IndexName = def.Name.empty() ? std::string("Primary") : def.Name});
      }
      // With ids 1, 2, 3 and field 1 dropped, id 3 is found at offset 1 and becomes number 2.
      field.Number = static_cast<std::int16_t>(at + 1);
    }
    return def;
  }

  TDataCursor& C_;
  std::string Database_;
  std::vector<TWorkField> Fields_;
  int NextId_ = 1;
  TWorkIndex Primary_;
  // In slot order from slot 1 on, with those from UNIQUE columns added at the end.
  std::vector<TWorkIndex> Secondary_;
  std::optional<TIndexDefinition> TextIndex_;
  std::vector<std::pair<int, std::string>> Dropped_;
};

}  // namespace

// The cursor must be open before the builder reads the definition from it. All items are applied
// and Build has finished before the cursor's AlterTable is called, so a bad name or a second key
// raises before that call. The result is 0 on every normal return.
std::uint32_t TTableStatement::AlterTable(const TProgress& progress, const TLog& log) {
  TTableCursor use(Session_, Directory_, *Query_.SourceTables[0]);
  TDataCursor& cursor = use.Cursor;
  // With IF EXISTS a missing table ends the statement quietly, before any attempt to open it.
  if (Query_.IfExists && !use.Directory->TableExists(cursor.TableName())) return 0;
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const TTableDefinition& definition = *Query_.TableDefinition;
  TAlterBuilder builder(cursor, use.Directory->DatabaseName());
  for (const TAlterItem& item : definition.AlterItems) builder.Apply(item);
  std::vector<std::int16_t> sources;
  const TTableCreateParams params = builder.Build(definition.Options, sources);
  TMaintenanceOptions options;
  options.NoBackup = definition.Options.NoBackup;
  TMaintenanceHooks hooks = Hooks(progress, log);
  hooks.OnDataLost = DataLost_;
  cursor.AlterTable(params, sources, options, hooks);
  cursor.CloseCursor();
  return 0;
}

// Follows the same steps as AlterTable up to the open cursor, but builds no definition and sets no
// OnDataLost hook.
std::uint32_t TTableStatement::UpgradeTable(const TProgress& progress, const TLog& log) {
  TTableCursor use(Session_, Directory_, *Query_.SourceTables[0]);
  TDataCursor& cursor = use.Cursor;
  if (Query_.IfExists && !use.Directory->TableExists(cursor.TableName())) return 0;
  // Exclusive use is requested before the open, as in AlterTable.
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  TMaintenanceHooks hooks = Hooks(progress, log);
  cursor.UpgradeTable(hooks);
  cursor.CloseCursor();
  return 0;
}

}  // namespace tarnix
