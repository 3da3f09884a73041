// Helpers shared by the string function tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/regional.h"
#include "vm/errors.h"

namespace kxtest {

// Runs f and expects an EConvertError with exactly this message.
template <class F>
void expectConvertError(F f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const kx::EConvertError& e) {
    EXPECT_EQ(e.message(), message);
    EXPECT_STREQ(e.className(), "EConvertError");
  }
}

// Puts back the regional settings (and the locale) a test changed.
class RegionalGuard {
 public:
  RegionalGuard() : saved_(kx::rt::regional()) {}
  ~RegionalGuard() {
    kx::rt::setRegionalLocale(saved_.LocaleId);
    kx::rt::setRegional(saved_);
  }

 private:
  kx::rt::Regional saved_;
};

// Separators as a German user has them; everything else unchanged.
inline kx::rt::Regional germanNumbers() {
  kx::rt::Regional r = kx::rt::regional();
  r.DecimalSeparator = ",";
  r.ThousandSeparator = ".";
  r.CurrencyString = "€";
  r.CurrencyFormat = 3;
  r.NegCurrFormat = 8;
  return r;
}

}  // namespace kxtest
