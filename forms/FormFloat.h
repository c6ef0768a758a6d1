// The floats of a binary form (4, 8 and 10 bytes, little-endian) and their
// decimal text, converted exactly, without the host's floating point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TFloatKind { Single, Double, Extended };

/// The bytes a value of Kind takes in a stream: 4, 8 or 10.
std::size_t FloatSize(TFloatKind Kind);

/// The value at Bytes in the text notation of forms: fixed with 18 decimals
/// when 16 significant digits give the value back, otherwise as many digits as
/// it needs (exponent form for large and small values). False for an
/// infinity or a NaN, which have no notation, and for an extended whose
/// bytes no text gives back (an integer bit that its exponent contradicts).
bool FloatToText(const unsigned char* Bytes, TFloatKind Kind, std::string& Text);

/// Text is an optional sign, digits with an optional point and exponent. Out
/// gets the nearest value of Kind (ties to even). False when the text is
/// malformed or out of range.
bool TextToFloat(std::string_view Text, TFloatKind Kind, unsigned char* Out);

/// A currency's ten-thousandths as the text notation writes them (as a float).
std::string CurrencyToText(std::int64_t TenThousandths);

/// A decimal Text (as for TextToFloat) rounded to the nearest integer (ties
/// away from zero), as currency is read. False when malformed or outside 64 bits.
bool TextToRoundedInt64(std::string_view Text, std::int64_t& Out);
