/*
 * Translates between the engine's type and sub-type codes and the dataset's field kinds, in both
 * directions. Descriptors pass through FieldTypeOf on their way to a field definition, while
 * EngineTypeOf serves the way back. The two are not exact inverses, since several engine codes can
 * share one field kind.
 */
#include "components/tarnix/base_dataset.h"

namespace tarnix {

TFieldType TTARNIXBaseDataSet::FieldTypeOf(TDataType type, TSubType subType) {
  switch (type) {
    case dtString:
      switch (subType) {
        case stFixedChar:
          return ftFixedChar;
        case stWideString:
          return ftWideString;
        case stGUID:
          return ftGuid;
        // A sub-type without a kind of its own still gives a usable string field.
        default:
          return ftString;
      }
    case dtDate:
      return ftDate;
    case dtBlob:
      if (subType == 22 || subType == 24 || subType == 33) return ftMemo;
      return subType == stGraphic ? ftGraphic : ftBlob;
    case dtBoolean:
      return ftBoolean;
    case dtSmallInt:
      return ftSmallint;
    case dtInteger:
      return subType == stAutoInc ? ftAutoInc : ftInteger;
    case dtFloat:
      return subType == stCurrency ? ftCurrency : ftFloat;
    case dtBCD:
      return ftBCD;
    case dtBytes:
      return ftBytes;
    case dtTime:
      return ftTime;
    case dtTimestamp:
      return ftDateTime;
    case dtWord:
      return ftWord;
    // Codes 13 and 19 share a kind with dtInteger and dtLargeInt, so the way back gives those two
    // and not the original code.
    case 13:
      return ftInteger;
    case dtVarBytes:
      return ftVarBytes;
    case dtLargeInt:
    case 19:
      return ftLargeint;
    case 20:
      return ftADT;
    case 21:
      return ftArray;
    case 22:
      return ftReference;
    case 23:
      return ftDataSet;
    default:
      return ftUnknown;
  }
}

void TTARNIXBaseDataSet::EngineTypeOf(TFieldType kind, TDataType& type, TSubType& subType) {
  // Cleared first, so a kind that sets no sub-type below does not leave the caller's old value
  // standing.
  subType = stNone;
  switch (kind) {
    case ftString:
      type = dtString;
      break;
    case ftFixedChar:
      type = dtString;
      subType = stFixedChar;
      break;
    case ftWideString:
      type = dtString;
      subType = stWideString;
      break;
    case ftGuid:
      type = dtString;
      subType = stGUID;
      break;
    case ftDate:
      type = dtDate;
      break;
    case ftBlob:
      type = dtBlob;
      break;
    case ftMemo:
      type = dtBlob;
      subType = stMemo;
      break;
    case ftGraphic:
      type = dtBlob;
      subType = stGraphic;
      break;
    case ftBoolean:
      type = dtBoolean;
      break;
    case ftSmallint:
      type = dtSmallInt;
      break;
    case ftInteger:
      type = dtInteger;
      break;
    case ftAutoInc:
      type = dtInteger;
      subType = stAutoInc;
      break;
    case ftFloat:
      type = dtFloat;
      break;
    case ftCurrency:
      type = dtFloat;
      subType = stCurrency;
      break;
    case ftBCD:
      type = dtBCD;
      break;
    case ftBytes:
      type = dtBytes;
      break;
    case ftTime:
      type = dtTime;
      break;
    case ftDateTime:
      type = dtTimestamp;
      break;
    case ftWord:
      type = dtWord;
      break;
    case ftVarBytes:
      type = dtVarBytes;
      break;
    case ftLargeint:
      type = dtLargeInt;
      break;
    default:
      type = dtNone;
      break;
  }
}

void TTARNIXBaseDataSet::AddFieldDefinition(const TFieldDesc& desc) {
  const TFieldType kind = FieldTypeOf(desc.DataType, desc.SubType);
  if (kind == ftUnknown) return;
  std::uint16_t size = 0;
  // For BCD the definition's size carries the scale. String and byte types carry their length, and
  // other kinds keep 0.
  if (kind == ftBCD) {
    size = desc.Scale;
  } else if (desc.DataType == dtString || desc.DataType == dtBytes || desc.DataType == dtVarBytes) {
    size = desc.Size;
  }
  // An auto-increment field is not marked required, even when its descriptor says so.
  TFieldDef& def = FieldDefs().Add(desc.FieldName, kind, 0, desc.Required && kind != ftAutoInc);
  // Sizes from a file are taken as they are; the size rule guards definitions people write.
  def.SetSize(std::min<std::uint16_t>(size, TFieldDef::MaxSize(kind)));
  // This number leads back to the engine descriptor, so it has to stay the descriptor's own and
  // not the position in the list.
  def.FieldNo = desc.FieldNumber;
  def.DefaultValue = desc.DefaultValue;
  def.MinValue = desc.MinValue;
  def.MaxValue = desc.MaxValue;
  def.Description = desc.FieldDescription;
  def.CharCase = desc.CharCase;
  def.Compression = desc.Compression;
}

}  // namespace tarnix
