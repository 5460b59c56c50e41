// tarnix info DIR TABLE: the table's header values, fields and indexes.
#include <ostream>

#include "engine/core/data_engine.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/table_description.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

// Takes exactly two words, DIR and TABLE, and accepts no options. Everything printed comes from
// the table's data and index objects; the function itself steps through no records.
int RunInfo(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  TToolDatabase database(a.Positional[0]);
  TTableUse use(database.Directory(), ToolTableName(a.Positional[1]), false, false);
  TDataTable& table = use.Table();
  // Taken before the first value is fetched and kept until return, so the counters, fields and
  // indexes below are all read under one lock.
  TReadLockHold hold(table);  // re-reads the headers when another process changed them
  TDataFile& data = table.DataFile();
  TIndexFile& index = table.IndexFile();
  // Stays null when no entry has the table's locale id; the Locale line then says "unknown" while
  // LocaleID still shows the number.
  const TLocaleEntry* locale = nullptr;
  for (const TLocaleEntry& entry : DataEngine().Locales()) {
    if (entry.Id == data.LocaleID()) locale = &entry;
  }
  out << "Table: " << table.TableName() << '\n'
      << "RecordSize: " << data.RecordSize() << '\n'
      << "FieldCount: " << data.FieldCount() << '\n'
      << "RecordCount: " << data.RecordCount() << '\n'
      << "NextRecordNumber: " << data.NextRecordNumber() << '\n'
      << "FirstFreeRecord: " << data.FirstFreeRecord() << '\n'
      << "LastRecordID: " << data.LastRecordID() << '\n'
      << "LastAutoIncValue: " << data.LastAutoIncValue() << '\n'
      << "BlobFieldCount: " << data.BlobFieldCount() << '\n'
      << "BlobBlockSize: " << data.BlobBlockSize() << '\n'
      << "IndexPageSize: " << data.IndexPageSize() << '\n'
      << "LocaleID: " << data.LocaleID() << '\n'
      << "Locale: " << (locale != nullptr ? locale->Name : std::string("unknown")) << '\n'
      << "Description: " << data.Description() << '\n'
      << "ChangeCount: " << data.ChangeCount() << '\n'
      << "LastUpdated: " << DayCountText(data.LastUpdated()) << '\n'
      << "UserMajorVersion: " << data.UserMajorVersion() << '\n'
      << "UserMinorVersion: " << data.UserMinorVersion() << '\n'
      << "Encrypted: " << (data.Encrypted() ? "TRUE" : "FALSE") << '\n'
      << "SecondaryIndexCount: " << static_cast<unsigned>(index.SecondaryIndexCount()) << '\n';
  // Field numbers start at 1, so the count is itself the last number: with 3 fields this asks for
  // 1, 2 and 3.
  for (int i = 1; i <= data.FieldCount(); ++i) {
    out << "Field " << i << ": " << DescribeField(*data.GetFieldDesc(i)) << '\n';
  }
  // Slot 0 is not part of the secondary count, hence the <=: with 2 secondary indexes the slots
  // printed are 0, 1 and 2, and a table without any still prints slot 0.
  for (unsigned slot = 0; slot <= index.SecondaryIndexCount(); ++slot) {
    out << "Index " << slot << ": " << DescribeIndex(index.GetIndexDesc(slot), slot, data) << '\n';
  }
  return 0;
}

}  // namespace tarnix::tool
