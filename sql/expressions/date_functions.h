// Parts of dates, times and timestamps (EXTRACT) and the breakdown of a millisecond count
// (YEARSFROMMSECS and its companions). Weeks start on Sunday; week 1 is the week that holds
// January 1st. Day of week: 1 = Sunday .. 7 = Saturday.
// Plain functions; any thread may call.
#pragma once

#include <cstdint>

#include "sql/parser/exp_token.h"

namespace tarnix {

// The part (an fnExtract... code) of a Date, Time or Timestamp node; false when the value
// has no such part (a date part of a Time) or is out of range.
bool ExtractPart(std::uint8_t code, const TExpToken& value, std::int64_t& part);

// The component of a millisecond count (an fn...FromMSecs code): whole years (365 days),
// then the days, hours, minutes, seconds and milliseconds left over.
std::int64_t MSecsComponent(std::uint8_t code, double ms);

}  // namespace tarnix
