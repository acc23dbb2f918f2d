// The package description and the loading of the package's unit table.
#include "package/package_info.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using qx::package::Description;
using qx::package::ModuleKind;
using qx::package::Package;
using qx::package::Version;
using Names = std::vector<std::string_view>;

// Requires names only VCL35, and Contains lists the package's own unit under the description's
// Name followed by Blowfish; both versions must be 1.0.0.0.
TEST(PackageInfo, Description) {
  const auto& d = Description();
  EXPECT_EQ(d.Kind, ModuleKind::DesignAndRunTime);
  EXPECT_EQ(Names(d.Requires.begin(), d.Requires.end()), (Names{"VCL35"}));
  EXPECT_EQ(Names(d.Contains.begin(), d.Contains.end()), (Names{d.Name, "Blowfish"}));
  EXPECT_FALSE(d.Description.empty());
  EXPECT_EQ(d.FileVersion, (Version{1, 0, 0, 0}));
  EXPECT_EQ(d.ProductVersion, (Version{1, 0, 0, 0}));
}

// Units run in table order: System and Classes first, then the package's own unit (named like the
// description), then Blowfish.
TEST(PackageInfo, UnitTableRunsFrameworkThenOwnUnitThenBlowfish) {
  Names order;
  for (const TUnitInitEntry& unit : Package().Units()) {
    order.push_back(unit.UnitName);
  }
  EXPECT_EQ(order, (Names{"System", "Classes", Description().Name, "Blowfish"}));
  EXPECT_EQ(Package().Name(), Description().Name);
}

// Package() returns shared state, so this test needs it unloaded at the start and leaves it
// unloaded at the end.
TEST(PackageInfo, LoadingTwiceAndUnloadingOnceLeavesItLoaded) {
  TPackage& package = Package();
  ASSERT_FALSE(package.Loaded());
  LoadPackage(package);
  LoadPackage(package);
  // Loads are counted: this first unload succeeds, but one load remains, so the package stays
  // loaded.
  EXPECT_TRUE(UnloadPackage(package));
  EXPECT_TRUE(package.Loaded());
  EXPECT_TRUE(UnloadPackage(package));
  EXPECT_FALSE(package.Loaded());
  // Unloading an already unloaded package reports false instead of dropping the count below zero.
  EXPECT_FALSE(UnloadPackage(package));
}

}  // namespace
