// CXmlReader: a forward-only reader of a whole XML text, for texts that are
// read once from front to back (the agent's replies). It answers the
// cursor operations of CXmlDocument the way the document does for the same
// well-formed text (FindElement of a plain name or of any element,
// IntoElement, OutOfElement, GetTagName, GetAttribute), but keeps no table
// of elements: it holds the text, the depth it was told to go into, and,
// while it checks the text, one offset per element still open. So a text
// of many small elements costs about the text, where a document costs some
// 40 bytes more for each element ("<p/>" is 4).
//
// The check (SetDocument) reads the whole text once and gives the answer
// CXmlDocument::SetDocument gives: well-formed when there is exactly one
// root element, every start tag is ended by an end tag of its name in
// order, and no tag is broken. The cursor moves only forward: a search
// starts after the current element (after its content once the cursor went
// out of it), so walking a text once with these operations costs time
// linear in the text; a search that fails leaves the cursor where it was.
// Element names given to FindElement are plain names (no path steps).
//
// Threading: a plain value object; one thread at a time (reading fills the
// attribute index).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/xml/xml_text.h"

class CXmlReader {
 public:
  CXmlReader() = default;
  explicit CXmlReader(std::u16string text) { SetDocument(std::move(text)); }
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  // Takes the text over, checks it and puts the cursor before the root;
  // the well-formed test.
  bool SetDocument(std::u16string text);
  bool IsWellFormed() const { return well_formed_; }
  const std::u16string& GetDocument() const { return text_; }

  // Back before the root.
  void ResetPosition();
  // The next element after the current one at this depth (the first one
  // when there is none yet) whose tag name is `name`, or the next element
  // whatever its name for an empty `name`: it becomes the current one.
  // False, the cursor unchanged, when there is none (and always for a text
  // that is not well-formed, or a name that is a path).
  bool FindElement(const std::u16string& name = std::u16string());
  // Into the current element: its first child is found next.
  bool IntoElement();
  // Out to the element gone into, which becomes the current one again.
  bool OutOfElement();
  // Tag name and attributes of the current element; empty when there is none.
  std::u16string GetTagName() const;
  std::u16string GetAttribute(const std::u16string& name) const;

  // How many elements the text holds (counted by the check), the root included.
  int64_t ElementCount() const { return elements_; }
  // How many nodes (tags, text, comments...) the cursor operations read so
  // far, the check's pass left out (tests: a walk reads each about once).
  int64_t NodesRead() const { return nodes_read_; }

 private:
  // An element the cursor is on: where its start tag begins and ends,
  // whether it has content, and where its end tag ends once known (-1).
  struct Element {
    int start = -1;
    int tag_end = 0;
    bool empty = false;
    int end = -1;
  };
  // One depth gone into: the element gone into (none at the top), the
  // current element there (start -1: none yet), where the search for the
  // next element begins while there is none, and, once the cursor came out
  // of the current element, the element it was on inside (IntoElement
  // takes the cursor back there, as the document's does).
  struct Level {
    Element parent;
    Element current;
    int scan = 0;
    Element child;
  };

  bool Check();
  // The offset right after the element's end tag (skipping its content).
  int EndOf(Element& element) const;
  // Reads on from `from` at the depth of the level's elements and stops at
  // the next element start there (its offset into `*found`) or at the end
  // of the content (the offset after the closing end tag, or the text's end
  // at the top; `*found` -1). The offset to go on from.
  int NextAtDepth(int from, Element* found) const;

  std::u16string text_;
  bool well_formed_ = false;
  int64_t elements_ = 0;
  mutable int64_t nodes_read_ = 0;
  std::vector<Level> levels_;  // levels_[0]: the top (no parent); back(): where the cursor is
  mutable int attributes_of_ = -1;  // start of the element the index describes
  mutable std::vector<xml::AttributeSpan> attributes_;
};
