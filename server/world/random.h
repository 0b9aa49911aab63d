#pragma once

#include <QtGlobal>

// The process-wide random source of the game: integers 0 … 32767, as every game formula
// divides by 32767.
namespace random15 {

inline constexpr int maximum = 32767;

void seed(quint32 value);
int draw();

} // namespace random15
