// TTARNIXBaseDataSet: the dataset protocol over engine field descriptors. It turns a
// descriptor (type and sub-type codes of the record image) into a field definition of the
// matching field kind, and knows the way back for tables being created.
#pragma once

#include "components/dataset/data_set.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

class TTARNIXBaseDataSet : public TDataSet {
 public:
  // ftUnknown for types that give no field definition.
  static TFieldType FieldTypeOf(TDataType type, TSubType subType);
  // The engine type and sub-type of a field kind (dtNone for kinds a table cannot hold).
  static void EngineTypeOf(TFieldType kind, TDataType& type, TSubType& subType);

 protected:
  // One field definition from a visible descriptor; kinds without one are skipped.
  virtual void AddFieldDefinition(const TFieldDesc& desc);
};

}  // namespace tarnix
