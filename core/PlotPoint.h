#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

// A plot point's Y may be marked "null" or "empty" instead of holding a number (plot files
// keep both marks). The marks are NaNs with payloads of their own, so a channel stores them
// in its one column of values, and a plot simply leaves a gap there.
namespace PlotPoint {

inline double fromBits(std::uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

constexpr std::uint64_t NullBits = 0x7ff8'0000'4e75'6c6cull;
constexpr std::uint64_t EmptyBits = 0x7ff8'0000'456d'7074ull;

inline double nullValue() { return fromBits(NullBits); }
inline double emptyValue() { return fromBits(EmptyBits); }
inline bool isNull(double v) { return bitsOf(v) == NullBits; }
inline bool isEmpty(double v) { return bitsOf(v) == EmptyBits; }
// A Y that counts towards ranges and statistics.
inline bool isNumber(double v) { return std::isfinite(v); }

} // namespace PlotPoint
