// The door's number reader on random text: it never crashes, never gives a NaN, reads 0 from a
// text without a digit, and its figure survives the trip to single precision and to text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/Numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double value = marchfield::NumericValue(text);
    if (std::isnan(value)) std::abort();
    if (text.find_first_of("0123456789") == std::string::npos && value != 0) std::abort();

    const float single = marchfield::ToSingle(value);
    if (std::isnan(single)) std::abort();
    if (std::isfinite(value) && std::fabs(value) <= 3.0e38 && std::isinf(single)) std::abort();
    const std::string shown = marchfield::FormatNumber(single);
    if (shown.empty()) std::abort();
    return 0;
}
