#pragma once
// The check of a sent RT Plan, made with the RT Plan reader.

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

class TOzarovaciPlan;

// Reads ExpRTP (a bare data set in transfer syntax TrSynt) back into a temporary plan and
// compares it with Plan; Err receives one code per difference. True when Err is empty.
bool KontrolaOdeslanehoRTP(const TOzarovaciPlan& Plan, std::span<const uint8_t> ExpRTP, std::string_view TrSynt,
                           QString& Err);
