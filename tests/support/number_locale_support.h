// tests/support/number_locale_support.h: a fixture that sets the user locale
// for number texts and puts the environment's back afterwards.
#pragma once

#include "platform/text/nls.h"

#include <gtest/gtest.h>

class NumberLocaleTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformSetUserLocaleForTesting("C"); }
    void TearDown() override { PlatformSetUserLocaleForTesting(nullptr); }
    // "." groups thousands, "," is the decimal separator.
    static void UseGermanLocale() { PlatformSetUserLocaleForTesting("de_DE.UTF-8"); }
};
