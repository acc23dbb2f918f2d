// Published-property metadata: inherited order, lookup and typed access by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_components.h"
#include "vcl/exceptions.h"

namespace {

// Gives the names in PublishedProperties order, so the whole sequence can be compared at once.
std::vector<std::string> Names(const TMetaClass& cls) {
  std::vector<std::string> names;
  for (const TPropInfo* prop : PublishedProperties(cls)) {
    names.emplace_back(prop->Name);
  }
  return names;
}

TEST(PropertyAccess, InheritedPropertiesComeFirst) {
  EXPECT_EQ(Names(TComponent::MetaClass()), (std::vector<std::string>{"Name", "Tag"}));
  EXPECT_EQ(Names(TWidget::MetaClass()),
            (std::vector<std::string>{"Name", "Tag", "Caption", "Count", "Enabled", "Hint"}));
  EXPECT_TRUE(TWidget::MetaClass().InheritsFrom(TComponent::MetaClass()));
  // InheritsFrom works in one direction only: the base does not inherit from its subclass.
  EXPECT_FALSE(TComponent::MetaClass().InheritsFrom(TWidget::MetaClass()));
}

TEST(PropertyAccess, TComponentRecordsNameUnstoredAndTagDefaultZero) {
  const TPropInfo* name = FindPublishedProperty(TComponent::MetaClass(), "Name");
  const TPropInfo* tag = FindPublishedProperty(TComponent::MetaClass(), "Tag");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(name->Type, TPropType::String);
  // Because Name is not stored, form text puts it on the object line and refuses a "Name = ..."
  // line.
  EXPECT_FALSE(name->Stored);
  EXPECT_EQ(tag->Type, TPropType::Integer);
  EXPECT_TRUE(tag->Stored);
  // The comparison is between TPropValues holding int32_t, so the default must match in type as
  // well as value.
  EXPECT_EQ(tag->Default, TPropValue(std::int32_t{0}));
  // Lookup is case-sensitive, so "tag" finds nothing.
  EXPECT_EQ(FindPublishedProperty(TComponent::MetaClass(), "tag"), nullptr);  // names are exact
}

TEST(PropertyAccess, GetAndSetReachTheFields) {
  TWidget::Register();
  TComponent owner(nullptr);
  // The owner frees w when it goes out of scope.
  auto* w = new TWidget(&owner);
  SetPropValue(*w, "Name", TPropValue(AnsiString("W1")));
  SetPropValue(*w, "Tag", TPropValue(std::int32_t{-42}));
  // The length argument keeps the embedded zero, so all three bytes must arrive in the field.
  SetPropValue(*w, "Caption", TPropValue(AnsiString("a\0b", 3)));
  SetPropValue(*w, "Enabled", TPropValue(false));
  // Being unstored affects only form text; SetPropValue still reaches Hint.
  SetPropValue(*w, "Hint", TPropValue(AnsiString("not stored but published")));
  EXPECT_EQ(w->Name, "W1");
  EXPECT_EQ(w->Tag, -42);
  EXPECT_EQ(w->Caption, AnsiString("a\0b", 3));
  EXPECT_FALSE(w->Enabled);
  EXPECT_EQ(w->Hint, "not stored but published");

  w->Count = 123;
  EXPECT_EQ(GetPropValue(*w, "Count"), TPropValue(std::int32_t{123}));
  EXPECT_EQ(GetPropValue(*w, "Tag"), TPropValue(std::int32_t{-42}));
  EXPECT_EQ(GetPropValue(*w, "Caption"), TPropValue(AnsiString("a\0b", 3)));
}

TEST(PropertyAccess, RefusesUnknownNamesWrongTypesAndUnregisteredClasses) {
  TWidget::Register();
  TWidget w(nullptr);
  EXPECT_THROW((void)GetPropValue(w, "Colour"), EPropertyError);
  // Each mismatched type throws before anything is written; the checks below show Count still at
  // its constructed 7, Enabled true and Caption empty.
  EXPECT_THROW(SetPropValue(w, "Count", TPropValue(AnsiString("7"))), EPropertyError);
  EXPECT_THROW(SetPropValue(w, "Enabled", TPropValue(std::int32_t{1})), EPropertyError);
  EXPECT_THROW(SetPropValue(w, "Caption", TPropValue(true)), EPropertyError);
  EXPECT_EQ(w.Count, 7);
  EXPECT_TRUE(w.Enabled);
  EXPECT_TRUE(w.Caption.empty());

  TStranger stranger(nullptr);
  // TStranger is refused even for Name, which TComponent publishes, so access depends on the
  // object's class being known and not just on its members.
  EXPECT_THROW((void)GetPropValue(stranger, "Name"), EPropertyError);
}

}  // namespace
