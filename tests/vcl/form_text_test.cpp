// Form text: the exact written form, round trips of component trees, and clean refusal of malformed text.
#include "vcl/form_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_components.h"
#include "vcl/exceptions.h"

namespace {

using namespace std::string_literals;

// Same classes, names, stored property values and ownership, all the way down.
void ExpectSameTree(const TComponent& expected, const TComponent& actual) {
  // The class is compared by metaclass pointer, and ASSERT leaves this helper at once on a
  // mismatch, so properties are never read through the property list of the wrong class.
  const TMetaClass* cls = ClassOf(expected);
  ASSERT_NE(cls, nullptr);
  ASSERT_EQ(ClassOf(actual), cls);
  EXPECT_EQ(actual.Name, expected.Name);
  // Only stored properties are compared, because unstored ones such as Hint never reach the text
  // and come back at their constructed values.
  for (const TPropInfo* prop : PublishedProperties(*cls)) {
    if (prop->Stored) {
      EXPECT_EQ(prop->Get(actual), prop->Get(expected)) << expected.Name << "." << prop->Name;
    }
  }
  // The counts are asserted before the loop, so indexing the actual children by the expected index
  // can't run past them; children are matched by position, so their order counts too.
  ASSERT_EQ(actual.GetComponentCount(), expected.GetComponentCount()) << expected.Name;
  for (std::size_t i = 0; i < expected.GetComponentCount(); ++i) {
    // Equal content is not enough: each rebuilt child must be owned by the rebuilt parent, which
    // is what frees it.
    EXPECT_EQ(actual.GetComponent(i)->GetOwner(), &actual);
    ExpectSameTree(*expected.GetComponent(i), *actual.GetComponent(i));
  }
}

// Form1 owns W1 (which owns Inner) and an unnamed widget; values chosen to hit defaults, limits and escapes.
struct SampleForm {
  // The root has no owner; every child below is made with new and handed to its owner, and no test
  // deletes it directly.
  TComponent form{nullptr};
  SampleForm() {
    // Registration lets the reader find TWidget by class name; the reader refuses an unregistered
    // name such as TNope.
    TWidget::Register();
    form.Name = "Form1";
    form.Tag = 3;
    auto* w1 = new TWidget(&form);
    w1->Name = "W1";
    // The expected text writes this as 'it''s'#10: the quote is doubled and the line feed becomes
    // a byte code.
    w1->Caption = "it's\n";
    // False differs from the constructed value, so it is written; Inner keeps Enabled at its
    // constructed value and no Enabled line appears for it.
    w1->Enabled = false;
    // Hint is published but not stored, so it is absent from the written text.
    w1->Hint = "not stored";
    auto* inner = new TWidget(w1);
    inner->Name = "Inner";
    // Inner leaves Caption empty, yet the expected text still has Caption = '' for it, while Tag
    // at 0 and Count at its constructed value are left out.
    inner->Count = -5;
    // With no name, this child is written as "object TWidget", with no name and no colon.
    auto* unnamed = new TWidget(&form);
    // The extremes of the 32-bit range must be written in full; one past either end is refused on
    // reading.
    unnamed->Tag = INT32_MIN;
    unnamed->Caption = "c";
    unnamed->Count = INT32_MAX;
  }
};

TEST(FormText, WritesStoredNonDefaultPropertiesInPublishedOrder) {
  SampleForm sample;
  // Each nesting level adds two spaces, properties follow published order (Tag, Caption, Count,
  // Enabled), and the text ends with a newline after the last end.
  EXPECT_EQ(WriteComponentText(sample.form),
            "object Form1: TComponent\n"
            "  Tag = 3\n"
            "  object W1: TWidget\n"
            "    Caption = 'it''s'#10\n"
            "    Enabled = False\n"
            "    object Inner: TWidget\n"
            "      Caption = ''\n"
            "      Count = -5\n"
            "    end\n"
            "  end\n"
            "  object TWidget\n"
            "    Tag = -2147483648\n"
            "    Caption = 'c'\n"
            "    Count = 2147483647\n"
            "  end\n"
            "end\n");
}

TEST(FormText, ReadingWhatWasWrittenRebuildsTheTree) {
  SampleForm sample;
  const std::string text = WriteComponentText(sample.form);
  // The reader returns the root in a unique_ptr, so the whole rebuilt tree is freed with it.
  const std::unique_ptr<TComponent> read = ReadComponentText(text);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetOwner(), nullptr);
  ExpectSameTree(sample.form, *read);
  // Hint is published but not stored, so it comes back at its constructed value.
  EXPECT_TRUE(static_cast<TWidget*>(read->GetComponent(0))->Hint.empty());
  // Writing the rebuilt tree again must give the same bytes, so text to tree to text is a fixed
  // point.
  EXPECT_EQ(WriteComponentText(*read), text);
}

TEST(FormText, ReadsLooserLayout) {
  TWidget::Register();
  // This text mixes CRLF and bare LF, a leading tab, blank lines, spaces around and after values,
  // a -0 count and no newline after the final end, and all of it must be accepted.
  const std::unique_ptr<TComponent> read = ReadComponentText(
      "\r\n"
      "\tobject TWidget\r\n"
      "  Caption='x'#0  \r\n"
      "\n"
      "    Count   =   -0\r\n"
      "end");
  auto* w = dynamic_cast<TWidget*>(read.get());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Name.empty());
  // The "s" suffix keeps the zero byte, so this checks that #0 yields a two-byte caption rather
  // than cutting the text short.
  EXPECT_EQ(w->Caption, "x\0"s);
  EXPECT_EQ(w->Count, 0);
  EXPECT_TRUE(w->Enabled);  // not listed: keeps its constructed value
}

struct MalformedCase {
  const char* what;
  std::string text;
  int line;              // the line the message must name
  const char* fragment;  // part of the message
};

const std::string kFormHead = "object F: TComponent\n";

const MalformedCase kMalformed[] = {
    {"empty text", "", 1, "no object"},
    {"blank lines only", "\n  \n", 3, "no object"},
    {"end first", "end\n", 1, "end without object"},
    {"unknown class", "object F: TNope\nend\n", 1, "TNope is not registered"},
    {"property before any object", "Tag = 1\n", 1, "outside an object"},
    {"unknown property", kFormHead + "  Colour = 1\nend\n", 2, "no published property Colour"},
    {"unstored property", kFormHead + "  Name = 'F'\nend\n", 2, "not stored"},
    {"property twice", kFormHead + "  Tag = 1\n  Tag = 1\nend\n", 3, "set twice"},
    {"bool in lower case", "object W: TWidget\n  Enabled = true\nend\n", 2, "True or False"},
    {"bool as number", "object W: TWidget\n  Enabled = 1\nend\n", 2, "True or False"},
    {"int above range", kFormHead + "  Tag = 2147483648\nend\n", 2, "32-bit"},
    {"int below range", kFormHead + "  Tag = -2147483649\nend\n", 2, "32-bit"},
    {"int with plus", kFormHead + "  Tag = +1\nend\n", 2, "32-bit"},
    {"int with space", kFormHead + "  Tag = 1 2\nend\n", 2, "32-bit"},
    {"int missing", kFormHead + "  Tag =\nend\n", 2, "32-bit"},
    {"int with zero byte", kFormHead + "  Tag = 1\0\nend\n"s, 2, "32-bit"},
    {"string as number", "object W: TWidget\n  Caption = 5\nend\n", 2, "quoted"},
    {"string unterminated", "object W: TWidget\n  Caption = 'abc\nend\n", 2, "unterminated"},
    {"string byte code too big", "object W: TWidget\n  Caption = #300\nend\n", 2, "above 255"},
    {"line that is nothing", kFormHead + "  hello\nend\n", 2, "expected object, end or Property = value"},
    {"missing end", kFormHead + "  object W: TWidget\n  end\n", 4, "missing end"},
    {"extra end", kFormHead + "end\nend\n", 3, "end without object"},
    {"second root", kFormHead + "end\n" + kFormHead + "end\n", 3, "after the end of the root"},
    {"sibling names repeat", kFormHead + "object W: TWidget\nend\nobject W: TWidget\nend\nend\n", 4,
     "second component"},
    {"name not an identifier", "object 1W: TWidget\nend\n", 1, "not an identifier"},
    {"empty name before colon", "object : TWidget\nend\n", 1, "not an identifier"},
    {"class missing", "object W:\nend\n", 1, "needs a class name"},
    {"words after the class", "object W: TWidget extra\nend\n", 1, "needs a class name"},
    {"bad value after components were built",
     kFormHead + "  object A: TWidget\n    Caption = 'k'\n  end\n  object B: TWidget\n    Count = x\n  end\nend\n", 6,
     "32-bit"},
};

TEST(FormText, MalformedTextIsRefusedWithTheLineAndLeavesNothingBehind) {
  TWidget::Register();
  for (const MalformedCase& c : kMalformed) {
    try {
      (void)ReadComponentText(c.text);
      // ADD_FAILURE records the failure and lets the loop go on, so one run reports every case
      // that is accepted by mistake.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EReadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("line " + std::to_string(c.line) + ":"), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.find(c.fragment), std::string::npos) << c.what << ": " << message;
    }
    // Anything created before the error is freed with the root; LeakSanitizer checks that in the asan build.
  }
}

TEST(FormText, WriterRefusesWhatCouldNotBeReadBack) {
  TWidget::Register();
  {
    TComponent form(nullptr);
    // The property tests refuse TStranger by class, so a form holding one can't be written either.
    new TStranger(&form);
    EXPECT_THROW((void)WriteComponentText(form), EWriteError);
  }
  {
    TComponent form(nullptr);
    // A name with a space is not an identifier, and the reader would refuse it on the object line.
    form.Name = "two words";
    EXPECT_THROW((void)WriteComponentText(form), EWriteError);
  }
  {
    // Both children go to the same owner, and repeated sibling names are refused in the same way
    // when reading.
    TComponent form(nullptr);
    (new TWidget(&form))->Name = "Same";
    (new TWidget(&form))->Name = "Same";
    EXPECT_THROW((void)WriteComponentText(form), EWriteError);
  }
}

TEST(FormText, NestingIsLimitedTheSameWayInBothDirections) {
  TComponent root(nullptr);
  TComponent* deepest = &root;
  // The root is level 1, so starting at 2 builds exactly kMaxFormDepth levels; with a limit of 3
  // the loop adds two components.
  for (std::size_t depth = 2; depth <= kMaxFormDepth; ++depth) {
    deepest = new TComponent(deepest);
  }
  const std::string text = WriteComponentText(root);
  const std::unique_ptr<TComponent> read = ReadComponentText(text);
  ExpectSameTree(root, *read);

  // A child of the deepest component makes kMaxFormDepth + 1 levels, one past what the writer
  // accepts.
  new TComponent(deepest);  // one level too many
  EXPECT_THROW((void)WriteComponentText(root), EWriteError);

  std::string too_deep;
  // Counting from 0 to kMaxFormDepth inclusive opens kMaxFormDepth + 1 objects and closes them
  // all, so the depth is the only fault in the text.
  for (std::size_t i = 0; i <= kMaxFormDepth; ++i) {
    too_deep += "object TComponent\n";
  }
  for (std::size_t i = 0; i <= kMaxFormDepth; ++i) {
    too_deep += "end\n";
  }
  EXPECT_THROW((void)ReadComponentText(too_deep), EReadError);
}

}  // namespace
