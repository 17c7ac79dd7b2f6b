// Numeric semantics the whole library shares.
//
//   Extended                    80-bit long double
//   Round, Trunc, Frac          half-to-even rounding; NaN or out of range raises EInvalidOp
//   CheckedAdd/Sub/Mul/Neg      signed and unsigned, 32 and 64 bit; raise EIntOverflow
//   CheckedCast<T>(v)           narrowing that raises EIntOverflow when v does not fit
//   WrapAdd32/WrapSub32/WrapMul32   silent two's-complement wrap (defined behaviour)
//   IntDiv, IntMod              truncating; raise EDivByZero, EIntOverflow on MIN / -1
//   FDiv, FSqrt, CheckFinite    floating failures raise EZeroDivide / EInvalidOp
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/Exceptions.h"

namespace vcl {

using Extended = long double;
static_assert(LDBL_MANT_DIG == 64, "Extended must be the 80-bit x87 format");

// Rounds half to the even neighbour, as the default FPU mode does.
inline int64_t Round(Extended x) {
  // Fast path, same result: below 2^62 in magnitude, adding 1.5 x 2^63 leaves
  // a unit in the last place of 1, so the FPU's own rounding (to nearest,
  // halves to even) does the work. NaN fails both tests.
  if (x > -4611686018427387904.0L && x < 4611686018427387904.0L) {
    constexpr Extended kMagic = 13835058055282163712.0L;
    return static_cast<int64_t>((x + kMagic) - kMagic);
  }
  Extended r = std::nearbyintl(x);
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) throw EInvalidOp();
  return static_cast<int64_t>(r);
}

inline int64_t Trunc(Extended x) {
  Extended r = std::truncl(x);
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) throw EInvalidOp();
  return static_cast<int64_t>(r);
}

inline Extended Frac(Extended x) { return x - std::truncl(x); }

template <class T>
inline T CheckedAdd(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <class T>
inline T CheckedSub(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <class T>
inline T CheckedMul(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <class T>
inline T CheckedNeg(T a) {
  return CheckedSub<T>(0, a);
}

// Narrowing conversion that raises instead of truncating.
template <class To, class From>
inline To CheckedCast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  To r;
  if (__builtin_add_overflow(v, From(0), &r)) throw EIntOverflow();
  return r;
}

inline int32_t WrapAdd32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

template <class T>
inline T IntDiv(T a, T b) {
  static_assert(std::is_integral_v<T>);
  if (b == 0) throw EDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == -1) throw EIntOverflow();
  }
  return a / b;
}

template <class T>
inline T IntMod(T a, T b) {
  static_assert(std::is_integral_v<T>);
  if (b == 0) throw EDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return 0;
  }
  return a % b;
}

// Floating division with the platform's failures: x/0 raises EZeroDivide,
// 0/0 (or a NaN operand) raises EInvalidOp. No NaN or infinity comes out.
template <class F>
inline F FDiv(F a, F b) {
  static_assert(std::is_floating_point_v<F>);
  if (std::isnan(a) || std::isnan(b)) throw EInvalidOp();
  if (b == 0) {
    if (a == 0) throw EInvalidOp();
    throw EZeroDivide();
  }
  F r = a / b;
  if (std::isinf(r)) throw EOverflow();
  return r;
}

template <class F>
inline F FSqrt(F x) {
  static_assert(std::is_floating_point_v<F>);
  if (std::isnan(x) || x < 0) throw EInvalidOp();
  return std::sqrt(x);
}

// Raises EInvalidOp for NaN and EOverflow for an infinity; returns x otherwise.
template <class F>
inline F CheckFinite(F x) {
  if (std::isnan(x)) throw EInvalidOp();
  if (std::isinf(x)) throw EOverflow();
  return x;
}

}  // namespace vcl
