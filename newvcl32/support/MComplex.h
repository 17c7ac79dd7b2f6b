// Complex numbers as a plain record and the routines on it.
//
//   Tcomplex             real part r, imaginary part i
//   ComplexToString      shortest general text: "3+2i", "-2i", "3", "0"
//   ComplexIsZero, ComplexZero, ComplexCreate
//   ComplexAdd, ComplexSub, ComplexMul, ComplexNeg, ComplexAbs
//   ComplexDiv           raises EDivByZero when |b|^2 rounds to 0
#pragma once

#include <string>

#include "platform/Runtime.h"

namespace newvcl32 {

struct Tcomplex {
  double r = 0;
  double i = 0;
};

std::string ComplexToString(const Tcomplex& z);

inline bool ComplexIsZero(const Tcomplex& z) { return z.r == 0 && z.i == 0; }

inline Tcomplex ComplexCreate(double r, double i) { return Tcomplex{r, i}; }

inline void ComplexZero(Tcomplex& z) { z = Tcomplex{}; }

inline Tcomplex ComplexAdd(const Tcomplex& a, const Tcomplex& b) { return {a.r + b.r, a.i + b.i}; }

inline Tcomplex ComplexSub(const Tcomplex& a, const Tcomplex& b) { return {a.r - b.r, a.i - b.i}; }

// Each part is evaluated in extended precision and stored as a double once.
inline Tcomplex ComplexMul(const Tcomplex& a, const Tcomplex& b) {
  return {double(vcl::Extended(a.r) * b.r - vcl::Extended(a.i) * b.i),
          double(vcl::Extended(a.r) * b.i + vcl::Extended(b.r) * a.i)};
}

Tcomplex ComplexDiv(const Tcomplex& a, const Tcomplex& b);

inline Tcomplex ComplexNeg(const Tcomplex& z) { return {-z.r, -z.i}; }

double ComplexAbs(const Tcomplex& z);

}  // namespace newvcl32
