/*
 * Checks that check_arg reports nothing for an absent optional text argument.
 */
#include <gtest/gtest.h>
#include "bridge/args.hpp"
TEST(Args, Placeholder) { EXPECT_FALSE(vesk::check_arg("x", vesk::Json::object(), {"a", vesk::ArgType::OptText})); }
