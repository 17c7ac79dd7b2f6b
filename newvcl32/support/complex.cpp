// Complex numbers as a plain record.
//
//   ComplexToString   text of a complex number
//   ComplexDiv        quotient; raises EDivByZero for a zero divisor
//   ComplexAbs        modulus
#include "support/MComplex.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace newvcl32 {

using namespace vcl;

namespace {

// The general float text: shortest form of up to 15 significant digits,
// switching to an exponent ("1E-5", "1.5E20") below 1e-4 and from 1e15 on.
std::string FloatText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  char* e = std::strchr(buf, 'E');
  if (!e) return buf;
  std::string text(buf, e);
  text += 'E';
  const char* p = e + 1;
  if (*p == '-') text += *p++;
  else if (*p == '+') ++p;
  while (*p == '0' && p[1] != '\0') ++p;
  return text + p;
}

}  // namespace

std::string ComplexToString(const Tcomplex& z) {
  std::string text;
  if (z.r != 0) text = FloatText(z.r);
  if (z.i > 0 && z.r != 0) text += '+';
  if (z.i != 0) {
    text += FloatText(z.i);
    text += 'i';
  }
  return text.empty() ? std::string(1, '0') : text;
}

Tcomplex ComplexDiv(const Tcomplex& a, const Tcomplex& b) {
  const double d = double(Extended(b.r) * b.r + Extended(b.i) * b.i);
  if (d == 0)
    throw EDivByZero(Format("Evaluting Can't Complete Because Descriminant of %s Equal Zero",
                            ComplexToString(b).c_str()));
  return {double((Extended(a.r) * b.r + Extended(a.i) * b.i) / d),
          double((Extended(a.i) * b.r - Extended(a.r) * b.i) / d)};
}

double ComplexAbs(const Tcomplex& z) {
  return double(std::sqrt(Extended(z.r) * z.r + Extended(z.i) * z.i));
}

}  // namespace newvcl32
