/*
 * Reads a node's stored bytes as an integer, a floating value, a scaled currency integer or
 * milliseconds, and writes such values in the type the node already has. The readers do not look
 * at IsNull, so a caller has to test it first, as StoreConverted does. StoreConverted picks its
 * path in a fixed order: text target, binary target, binary source, text source, then numbers and
 * dates. Each block returns, so the later ones rely on the earlier cases being gone. The numeric
 * writers clear IsNull at the start and call WriteNull last when a value does not fit.
 */
#include "sql/expressions/value_access.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/text_utils.h"
#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/constant_text.h"

namespace tarnix {

namespace {

// The range is tested before the cast because converting an out-of-range floating value to an
// integer is undefined in C++. NaN fails both comparisons, so it is caught first and becomes 0.
std::int64_t SaturateToInt64(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0L) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Returns the value scaled by CurrencyScale. A buffer too short for a BCD, or one that does not
// convert, reads as 0.
std::int64_t BcdCurrency(const TExpToken& n) {
  std::int64_t c = 0;
  if (n.Size() < BcdPhysicalSize || !BcdToCurrency(n.Value(), c)) return 0;
  return c;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool IsIntegerType(TDataType t) {
  return t == dtSmallInt || t == dtWord || t == dtInteger || t == dtLargeInt;
}
bool IsNumericType(TDataType t) {
  return IsIntegerType(t) || t == dtFloat || t == dtBCD;
}

std::int64_t ReadInt64(const TExpToken& n) {
  switch (n.DataType) {
    case dtBoolean:
      return n.Get<std::int16_t>() != 0 ? 1 : 0;
    case dtSmallInt:
      return n.Get<std::int16_t>();
    case dtWord:
      return n.Get<std::uint16_t>();
    case dtInteger:
    case dtDate:
    case dtTime:
      return n.Get<std::int32_t>();
    case dtLargeInt:
      return n.Get<std::int64_t>();
    case dtFloat:
    case dtTimestamp:
      return SaturateToInt64(n.Get<double>());
    case dtBCD:
      // The scaled form of 1.9 is 19000, and the integer division drops the fraction to give 1;
      // -1.9 gives -1.
      return BcdCurrency(n) / CurrencyScale;
    default:
      return 0;
  }
}

long double ReadLongDouble(const TExpToken& n) {
  switch (n.DataType) {
    case dtFloat:
    case dtTimestamp:
      return n.Get<double>();
    case dtBCD:
      return static_cast<long double>(BcdCurrency(n)) / CurrencyScale;
    default:
      return static_cast<long double>(ReadInt64(n));
  }
}

double ReadDouble(const TExpToken& n) {
  return static_cast<double>(ReadLongDouble(n));
}

std::int64_t ReadCurrency(const TExpToken& n) {
  switch (n.DataType) {
    case dtBCD:
      return BcdCurrency(n);
    case dtFloat:
    case dtTimestamp: {
      std::int64_t c = 0;
      if (DoubleToCurrency(n.Get<double>(), c)) return c;
      // Reached when the exact conversion refuses the value. The product is formed in long double
      // and then clamped, so a huge number ends at the int64 limit.
      return SaturateToInt64(static_cast<long double>(n.Get<double>()) * CurrencyScale);
    }
    default: {
      const std::int64_t v = ReadInt64(n);
      // The largest integer that can be scaled without overflow. With a scale of 10,000 it is
      // 922337203685477, and one more saturates.
      constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / CurrencyScale;
      if (v > limit) return std::numeric_limits<std::int64_t>::max();
      if (v < -limit) return std::numeric_limits<std::int64_t>::min();
      return v * CurrencyScale;
    }
  }
}

double ReadMilliseconds(const TExpToken& n) {
  switch (n.DataType) {
    case dtDate:
      return EncodeTimestamp(n.Get<std::int32_t>(), 0);
    case dtTime:
      return n.Get<std::int32_t>();
    default:
      // Any other type is read as a double, so the node must hold one, as a Timestamp does.
      return n.Get<double>();
  }
}

void WriteInt64(TExpToken& n, std::int64_t v) {
  n.IsNull = false;
  switch (n.DataType) {
    case dtBoolean:
      n.PutBoolean(v != 0);
      break;
    case dtSmallInt:
      // The narrowing keeps the low 16 bits, so 70000 is stored as 4464.
      n.Put<std::int16_t>(static_cast<std::int16_t>(v));
      break;
    case dtWord:
      n.Put<std::uint16_t>(static_cast<std::uint16_t>(v));
      break;
    case dtInteger:
    case dtDate:
    case dtTime:
      n.Put<std::int32_t>(static_cast<std::int32_t>(v));
      break;
    case dtLargeInt:
      n.Put<std::int64_t>(v);
      break;
    case dtFloat:
    case dtTimestamp:
      n.Put<double>(static_cast<double>(v));
      break;
    case dtBCD: {
      constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / CurrencyScale;
      // A value too large for the scaled form becomes NULL here, whereas ReadCurrency saturates.
      // The test also keeps the multiplication below from overflowing.
      if (v > limit || v < -limit) return WriteNull(n);
      WriteCurrency(n, v * CurrencyScale);
      break;
    }
    default:
      break;
  }
}

void WriteDouble(TExpToken& n, double v) {
  n.IsNull = false;
  // Zero has one sign here: -0 would stand apart from 0 in DISTINCT, grouping and keys.
  if (v == 0) v = 0;
  switch (n.DataType) {
    case dtFloat:
    case dtTimestamp:
      n.Put<double>(v);
      break;
    case dtBCD: {
      std::int64_t c = 0;
      if (!DoubleToCurrency(v, c)) return WriteNull(n);
      WriteCurrency(n, c);
      break;
    }
    case dtBoolean:
      n.PutBoolean(v != 0);
      break;
    default:
      // Integers, Date and Time drop the fraction, so 2.9 is stored as 2. A value beyond int64 is
      // clamped first and then narrowed by WriteInt64.
      WriteInt64(n, SaturateToInt64(v));
      break;
  }
}

void WriteCurrency(TExpToken& n, std::int64_t c) {
  n.IsNull = false;
  // Other targets get the scale removed: 25000 becomes 2.5 in a Float and 2 in an Integer.
  // WriteInt64 calls back into this function only for BCD, so the two cannot recurse endlessly.
  if (n.DataType != dtBCD) {
    if (n.DataType == dtFloat || n.DataType == dtTimestamp)
      n.Put<double>(CurrencyToDouble(c));
    else
      WriteInt64(n, c / CurrencyScale);
    return;
  }
  // The buffer must hold a full BCD before CurrencyToBcd writes into it.
  if (n.Size() < BcdPhysicalSize) n.SetSize(BcdPhysicalSize);
  if (!CurrencyToBcd(c, n.Scale, n.Value())) WriteNull(n);
}

void WriteNull(TExpToken& n) {
  n.ClearValue();
  n.IsNull = true;
}

void WriteText(TExpToken& n, std::string_view s) {
  if (s.size() > MaxStringResult) s = s.substr(0, CutLength(s, MaxStringResult));
  n.PutString(s);
  n.IsNull = s.empty();
}

void StoreConverted(TExpToken& dst, const TExpToken& src, bool fitToSize) {
  // Converting a node into itself would clear the value before it is read.
  if (&dst == &src) return;
  if (src.IsNull || src.DataType == dtNone) return WriteNull(dst);
  dst.IsNull = false;
  const TDataType to = dst.DataType;
  const TDataType from = src.DataType;
  char buf[64];

  if (IsTextType(to, dst.SubType)) {
    std::size_t len = 0;
    switch (from) {
      case dtString:
      case dtBlob: {
        // One byte of a fixed-size target stays free, so a size of 11 takes at most 10 bytes of
        // text.
        const std::string_view s = src.GetString();
        // Fixed-size targets keep whole characters only.
        if (fitToSize && to == dtString && dst.Size() > 0 && s.size() + 1 > dst.Size())
          return WriteText(dst, s.substr(0, CutLength(s, dst.Size() - 1)));
        return WriteText(dst, s);
      }
      case dtBytes:
      case dtVarBytes: {
        const std::string_view raw(reinterpret_cast<const char*>(src.Value()), src.Size());
        // The text ends at the first zero byte. Without one, find returns npos and substr keeps
        // all the bytes.
        return WriteText(dst, raw.substr(0, raw.find('\0')));
      }
      case dtBoolean:
        return WriteText(dst, FormatBoolean(src.GetBoolean()));
      case dtDate:
        len = FormatDate(src.Get<std::int32_t>(), buf);
        break;
      case dtTime:
        len = FormatTime(src.Get<std::int32_t>(), buf);
        break;
      case dtTimestamp:
        len = FormatTimestamp(src.Get<double>(), buf);
        break;
      case dtFloat:
        len = FormatFloat(src.Get<double>(), buf);
        break;
      case dtBCD:
        len = FormatCurrency(ReadCurrency(src), buf);
        break;
      default:
        len = FormatInteger(ReadInt64(src), buf);
        break;
    }
    if (len == 0) return WriteNull(dst);
    const std::string_view s(buf, len);
    if (fitToSize && to == dtString && dst.Size() > 0 && s.size() + 1 > dst.Size())
      return WriteText(dst, s.substr(0, dst.Size() - 1));
    return WriteText(dst, s);
  }

  if (to == dtBytes || to == dtVarBytes || to == dtBlob) {
    // For text the count is the length of the string, not the size of the node's buffer.
    std::uint32_t n = IsTextType(from, src.SubType)
                          ? static_cast<std::uint32_t>(src.GetString().size())
                          : src.Size();
    // Only a Blob grows to fit. Bytes and VarBytes keep their size, so longer input is cut and
    // shorter input leaves zeros behind it from ClearValue.
    if (to == dtBlob) {
      if (dst.Size() < n) dst.SetSize(n);
    }
    dst.ClearValue();
    std::memcpy(dst.Value(), src.Value(), std::min(n, dst.Size()));
    return;
  }

  // Raw bytes carry the target's own representation.
  if (from == dtBytes || from == dtVarBytes) {
    dst.ClearValue();
    std::memcpy(dst.Value(), src.Value(), std::min(src.Size(), dst.Size()));
    // The copied 16 bits may hold any number; storing through PutBoolean turns each nonzero one
    // into the regular true value.
    if (to == dtBoolean) dst.PutBoolean(dst.Get<std::int16_t>() != 0);
    return;
  }

  if (IsTextType(from, src.SubType)) {
    const std::string_view s = Trimmed(src.GetString());
    switch (to) {
      case dtDate: {
        std::int32_t d;
        double ts;
        std::int32_t ms;
        if (ReadDateConstant(s, d)) return WriteInt64(dst, d);
        // A text that reads as a timestamp is accepted as well, and its time part is dropped.
        if (ReadTimestampConstant(s, ts) && DecodeTimestamp(ts, d, ms)) return WriteInt64(dst, d);
        return WriteNull(dst);
      }
      case dtTime: {
        std::int32_t t, day;
        double ts;
        if (ReadTimeConstant(s, t)) return WriteInt64(dst, t);
        // Only a text containing a space is tried as a timestamp. One without a space that is not
        // a time gives NULL.
        if (s.find(' ') != std::string_view::npos && ReadTimestampConstant(s, ts) &&
            DecodeTimestamp(ts, day, t))
          return WriteInt64(dst, t);
        return WriteNull(dst);
      }
      case dtTimestamp: {
        double ts;
        if (ReadTimestampConstant(s, ts)) return WriteDouble(dst, ts);
        return WriteNull(dst);
      }
      case dtBoolean: {
        bool b;
        if (ParseBoolean(s, b)) return WriteInt64(dst, b);
        double d;
        // A number serves as a truth value when the text is no Boolean word, so "2.5" becomes
        // true.
        if (ParseFloat(s, d)) return WriteInt64(dst, d != 0);
        return WriteNull(dst);
      }
      case dtBCD: {
        std::int64_t c;
        if (ParseCurrency(s, c)) return WriteCurrency(dst, c);
        return WriteNull(dst);
      }
      case dtFloat: {
        double d;
        if (ParseFloat(s, d)) return WriteDouble(dst, d);
        return WriteNull(dst);
      }
      default: {
        std::int64_t v;
        // Integers are parsed first because a double cannot hold every int64 exactly. The full
        // int64 range is accepted even for a narrower target, where WriteInt64 then wraps the
        // value.
        if (ParseInteger(s, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), v))
          return WriteInt64(dst, v);
        double d;
        // A text that parses only as a floating number is truncated by WriteDouble when the target
        // is an integer.
        if (ParseFloat(s, d)) return WriteDouble(dst, d);
        return WriteNull(dst);
      }
    }
  }

  std::int32_t day, ms;
  switch (to) {
    case dtDate:
      if (from == dtTimestamp) {
        if (!DecodeTimestamp(src.Get<double>(), day, ms)) return WriteNull(dst);
        return WriteInt64(dst, day);
      }
      // A Time has no day of its own and takes DateDelta. The Timestamp case uses the same day, so
      // both conversions of one Time agree on the date.
      if (from == dtTime) return WriteInt64(dst, DateDelta);
      return WriteInt64(dst, ReadInt64(src));
    case dtTime:
      if (from == dtTimestamp) {
        if (!DecodeTimestamp(src.Get<double>(), day, ms)) return WriteNull(dst);
        return WriteInt64(dst, ms);
      }
      if (from == dtDate) return WriteInt64(dst, 0);
      return WriteInt64(dst, ReadInt64(src));
    case dtTimestamp:
      if (from == dtTime)
        return WriteDouble(dst, EncodeTimestamp(DateDelta, src.Get<std::int32_t>()));
      if (from == dtDate) return WriteDouble(dst, ReadMilliseconds(src));
      return WriteDouble(dst, ReadDouble(src));
    case dtBoolean:
      // Testing the unrounded value makes 0.5 true; reading it as an integer first would give
      // false.
      return WriteInt64(dst, ReadLongDouble(src) != 0);
    case dtFloat:
      if (from == dtBCD) return WriteDouble(dst, CurrencyToDouble(ReadCurrency(src)));
      return WriteDouble(dst, ReadDouble(src));
    case dtBCD:
      // WriteDouble turns a Float beyond the currency range into NULL. Going through ReadCurrency
      // would store the saturated limit instead.
      if (from == dtFloat) return WriteDouble(dst, src.Get<double>());
      return WriteCurrency(dst, ReadCurrency(src));
    default:
      if (from == dtBCD) return WriteInt64(dst, ReadCurrency(src) / CurrencyScale);
      return WriteInt64(dst, ReadInt64(src));
  }
}

}  // namespace tarnix
