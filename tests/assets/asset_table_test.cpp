#include <gtest/gtest.h>
#include "core/asset_table.hpp"
TEST(AssetTable, ServesIndex) { ASSERT_TRUE(vesk::serve_asset(vesk::page_assets(), "/index.html")); }
