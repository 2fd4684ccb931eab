// CXmlReader against CXmlDocument: the same well-formed test and the same
// answers to the cursor operations, for texts written to show the rules and
// for many generated ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/base/tests/case_name.h"
#include "foundation/xml/tests/xml_test_util.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

// Each case pairs a text with whether it is well formed; CXmlDocument checks the case first, so a
// wrong expectation fails as "the case itself" and not as a disagreement by the reader.
struct FormCase {
  const char* text;
  bool well_formed;
};

class ReaderForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(ReaderForm, AgreesWithTheDocument) {
  const FormCase& c = GetParam();
  CXmlDocument document;
  ASSERT_EQ(document.SetDocument(U(c.text)), c.well_formed) << "the case itself";
  CXmlReader reader;
  // The reader must give the same answer twice: once as the result of SetDocument and again later
  // from IsWellFormed.
  EXPECT_EQ(reader.SetDocument(U(c.text)), c.well_formed);
  EXPECT_EQ(reader.IsWellFormed(), c.well_formed);
}

// Besides the parse tests' cases, these show that an end tag's name is compared whole ("<a></ab>",
// "<ab></a>"), that a space before an end tag's '>' is accepted, and that text outside the root is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Xml, ReaderForm,
    ::testing::Values(FormCase{"", false}, FormCase{"<a><b x=\"1\"/>text</a>", true},
                      FormCase{"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ELEMENT a ANY>]><!--c-->"
                               "<a><![CDATA[<x>]]></a>",
                               true},
                      FormCase{"<a><b></a>", false}, FormCase{"<a></b></a>", false}, FormCase{"<a/><b/>", false},
                      FormCase{"just text", false}, FormCase{"<a x=\"1>2\">", false},
                      FormCase{"<a><1b></a>", false}, FormCase{"<a><!x></a>", false},
                      FormCase{"<a/><!-- open", false}, FormCase{"<a><b", false}, FormCase{"<a></a", false},
                      FormCase{"<a><", false}, FormCase{"<a><b></x></b></a>", false},
                      FormCase{"<a><b><c></b></a>", false}, FormCase{"<a><a></a></b></a>", false},
                      FormCase{"<r><a></r><a></a></a>", false}, FormCase{"<a></a >", true},
                      FormCase{"<a></ab>", false}, FormCase{"<ab></a>", false}, FormCase{"text<a/>text", true},
                      FormCase{"<response result=\"1\"><c i=\"1\"><p n=\"2\"/></c></response>", true},
                      FormCase{"<response result=\"1\"><c i=\"1\"><p n=\"2\"/></c>", false}),
    testing_support::NumberedBy(&FormCase::text));

// A 2000-unit end tag is too long to be recorded, so it matches nothing and its start tag stays
// open; both classes must then report the text as not well formed.
TEST(XmlReader, AnEndTagTooLongForTheDocumentIsNotWellFormed) {
  const std::u16string name(2000, u'n');
  const std::u16string text = u"<" + name + u"></" + name + u">";
  EXPECT_FALSE(CXmlDocument(text).CheckDocument());
  EXPECT_FALSE(CXmlReader(text).IsWellFormed());
}

// Texts made of tag-like pieces in random order: mostly broken, some
// well-formed; the reader and the document always give the same answer.
TEST(XmlReader, GeneratedTextsGetTheDocumentsAnswer) {
  // Half-tags such as "<", "</", "<b", "/>" and a lone quote give cut-off and unterminated tags,
  // and "<!DOCTYPE a>" can land after the root's start tag.
  const std::vector<std::string> pieces = {"<a>", "</a>", "<b x=\"1\">", "</b>", "<c/>", "<a y='2'/>", "text",
                                           "<!--n-->", "<?p?>", "<![CDATA[<x>]]>", "<", ">", "\"", "</",
                                           "<b", "/>", " ", "&amp;", "<!DOCTYPE a>"};
  // A fixed seed builds the same 20000 texts on every run, so a failure repeats, and the text is
  // printed beside it.
  std::mt19937 random(20240611);
  int well_formed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // From 0 to 11 pieces; when rooted, 0 pieces gives "<r></r>", which is well formed.
    const int count = static_cast<int>(random() % 12);
    // A root around most of them, so that well-formed texts come often.
    const bool rooted = random() % 2 == 0;
    if (rooted) text += "<r>";
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    if (rooted) text += "</r>";
    // CXmlDocument's answer is the expectation: the reader is compared with it, never with a fixed
    // list.
    const bool expected = CXmlDocument(U(text)).CheckDocument();
    well_formed += expected ? 1 : 0;
    ASSERT_EQ(CXmlReader(U(text)).IsWellFormed(), expected) << text;
  }
  // This checks the generator itself: at least 1000 of the 20000 texts (5%) must be well formed.
  EXPECT_GT(well_formed, 1000) << "too few well-formed texts to compare the cursors on";
}

// A random well-formed tree of elements named from a few names, with
// attributes, text, comments and empty elements.
void AddElement(std::mt19937& random, int depth, std::string& text) {
  // "ab" starts with "a", so a match on a name's prefix in either class would show up as a
  // disagreement.
  static const char* const kNames[] = {"a", "b", "c", "ab"};
  const std::string name = kNames[random() % 4];
  // Every element carries n, from 0 to 99, so the attribute read after each step tells apart
  // elements with the same name.
  text += "<" + name + " n=\"" + std::to_string(random() % 100) + "\"";
  // An entity in m makes both classes decode attribute values the same way.
  if (random() % 3 == 0) text += " m='x &amp; y'";
  // Only depths 0 to 3 get children, from 0 to 3 each, so a tree is at most five levels deep.
  const int children = depth < 4 ? static_cast<int>(random() % 4) : 0;
  // Half of the childless elements are written as an empty-element tag and the rest as a pair,
  // such as "<b n=\"7\"></b>".
  if (children == 0 && random() % 2 == 0) {
    text += "/>";
    return;
  }
  text += ">";
  for (int i = 0; i < children; ++i) {
    // Text and comments placed before children make both cursors skip nodes that are not elements.
    if (random() % 4 == 0) text += "text";
    if (random() % 6 == 0) text += "<!--c-->";
    AddElement(random, depth + 1, text);
  }
  text += "</" + name + ">";
}

// The same operations on both cursors give the same answers at every step.
TEST(XmlReader, CursorOperationsGetTheDocumentsAnswers) {
  // "x" is never generated, so a find for it always fails and must leave both cursors where they
  // were.
  static const char16_t* const kFinds[] = {u"", u"a", u"b", u"c", u"ab", u"x"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    AddElement(random, 0, text);
    CXmlDocument document(U(text));
    CXmlReader reader(U(text));
    ASSERT_TRUE(document.CheckDocument());
    ASSERT_TRUE(reader.IsWellFormed());
    for (int step = 0; step < 40; ++step) {
      // Out of ten values, 0 to 4 find (half of the steps), 5 and 6 go into, 7 and 8 go out, and 9
      // resets.
      const int operation = static_cast<int>(random() % 10);
      std::string what;
      if (operation < 5) {
        const std::u16string name = kFinds[random() % 6];
        what = "find " + N(name);
        ASSERT_EQ(reader.FindElement(name), document.FindElement(name)) << text << " step " << step << " " << what;
      } else if (operation < 7) {
        what = "into";
        ASSERT_EQ(reader.IntoElement(), document.IntoElement()) << text << " step " << step;
      } else if (operation < 9) {
        what = "out";
        ASSERT_EQ(reader.OutOfElement(), document.OutOfElement()) << text << " step " << step;
      } else {
        what = "reset";
        reader.ResetPosition();
        document.ResetPosition();
      }
      // The tag name and both attributes are compared after every step, failed ones included, so
      // the two cursors must stand on the same element, not only return the same answers.
      ASSERT_EQ(N(reader.GetTagName()), N(document.GetTagName())) << text << " step " << step << " after " << what;
      ASSERT_EQ(N(reader.GetAttribute(u"n")), N(document.GetAttribute(u"n"))) << text << " step " << step;
      ASSERT_EQ(N(reader.GetAttribute(u"m")), N(document.GetAttribute(u"m"))) << text << " step " << step;
    }
  }
}

// An unended r makes the text not well formed; the reader then finds no element at all, not even
// r.
TEST(XmlReader, ATextThatIsNotWellFormedFindsNothing) {
  CXmlReader reader(u"<r><c/><c/>");
  EXPECT_FALSE(reader.IsWellFormed());
  EXPECT_FALSE(reader.FindElement(u"r"));
  EXPECT_FALSE(reader.FindElement());
  EXPECT_EQ(reader.GetTagName(), u"");
}

TEST(XmlReader, AWalkOverManyElementsReadsEachNodeAboutOnce) {
  // 100,000 children with two children each, read with the walk the
  // managers make (into each, its children, out again): every node is read
  // once or twice (a search that ends reads the end tag that stops it).
  std::u16string text = u"<response result=\"1\">";
  // Each c gets i equal to its index, so the loop below can check the order in which they are
  // found.
  for (int i = 0; i < 100000; ++i) text += u"<c i=\"" + U(std::to_string(i)) + u"\"><p n=\"1\"/><g/></c>";
  text += u"</response>";
  CXmlReader reader(std::move(text));
  ASSERT_TRUE(reader.IsWellFormed());
  // 300001 elements: the response, 100000 c and 200000 children.
  EXPECT_EQ(reader.ElementCount(), 300001);
  ASSERT_TRUE(reader.FindElement(u"response"));
  EXPECT_EQ(reader.GetAttribute(u"result"), u"1");
  ASSERT_TRUE(reader.IntoElement());
  int contacts = 0, children = 0;
  while (reader.FindElement(u"c")) {
    ASSERT_EQ(reader.GetAttribute(u"i"), U(std::to_string(contacts)));
    ++contacts;
    // The answers of IntoElement and OutOfElement are not checked: every c here has children.
    reader.IntoElement();
    while (reader.FindElement()) ++children;
    reader.OutOfElement();
  }
  EXPECT_EQ(contacts, 100000);
  EXPECT_EQ(children, 200000);
  // The bound is 800002 reads: two for each of the 300001 elements and 100000 more, one for each
  // c.
  EXPECT_LE(reader.NodesRead(), 2 * (300001 + 100000));
}

}  // namespace
