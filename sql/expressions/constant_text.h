// Text forms that String constants take when an expression compares or combines them with
// dates, times and timestamps. The verifier converts such a constant once; these readers
// are more lenient than the stored text forms: decimal numbers of any width, blanks around
// the numbers, and AM/PM anywhere in a time.
// Plain functions without state; any thread may call.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnix {

// year "-" month "-" day.
bool ReadDateConstant(std::string_view text, std::int32_t& dayNumber);
// hours ":" minutes [":" seconds ["." fraction]], AM/PM anywhere. The digits after "." are
// a fraction of a second, as in the stored time text.
bool ReadTimeConstant(std::string_view text, std::int32_t& ms);
// date " " time; without a blank, a time when the text holds ":" (on 1899-12-30, the day
// count origin), else a date at midnight.
bool ReadTimestampConstant(std::string_view text, double& value);

}  // namespace tarnix
