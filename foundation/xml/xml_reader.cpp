/*
 * Implements a forward-only XML cursor over one held text. SetDocument stores the text, Check
 * tokenizes it once to decide well-formedness and count elements, and ResetPosition leaves a
 * single top Level. FindElement walks siblings with NextAtDepth and skips each non-matching
 * candidate's content with EndOf, which caches the end offset in the Element it was given.
 * IntoElement pushes a Level and OutOfElement pops it, scanning to the parent's end tag only when
 * that end is not known yet. GetAttribute builds its attribute index lazily, keyed by the current
 * element's start offset.
 */
#include "foundation/xml/xml_reader.h"

#include <utility>

#include "foundation/xml/xml_element_table.h"
#include "foundation/xml/xml_tokenizer.h"

namespace {

// A name FindElement takes: what a find path's one step without
// predicates may be (no digit first, none of / [ ] @ = quotes or blanks).
bool IsPlainName(const std::u16string& name) {
  // An empty name is accepted, and FindElement reads it as any element.
  if (name.empty()) return true;
  if (name[0] >= u'0' && name[0] <= u'9') return false;
  for (char16_t c : name) {
    // A NUL, a path or predicate character, a quote or an XML blank anywhere in the name makes
    // FindElement refuse it.
    if (c == 0 || c == u'/' || c == u'[' || c == u']' || c == u'@' || c == u'=' || c == u'"' || c == u'\'' ||
        xml::IsXmlSpace(c))
      return false;
  }
  return true;
}

}  // namespace

// The cursor is reset even when the check fails, so no Level from an earlier text survives.
bool CXmlReader::SetDocument(std::u16string text) {
  text_ = std::move(text);
  // A text over the limit is emptied, so Check finds no root and reports it ill-formed.
  if (text_.size() > xml::kMaxTextLength) text_.clear();
  well_formed_ = Check();
  ResetPosition();
  return well_formed_;
}

// One pass over the text with the open elements' start offsets (their names
// are read back from the text): the tests the document's parse makes.
bool CXmlReader::Check() {
  // The count restarts on each check; an early return keeps the number of elements seen up to the
  // failure.
  elements_ = 0;
  const char16_t* text = text_.data();
  const int length = static_cast<int>(text_.size());
  // Start offsets of the unended elements, innermost last.
  std::vector<int> open;
  int roots = 0;
  xml::Tokenizer tokenizer(text, length);
  xml::Node node;
  for (;;) {
    const int kind = tokenizer.Next(node);
    if (kind == xml::kNodeEnd) break;
    if (kind == xml::kNodeError) return false;
    if (kind == xml::kNodeElement) {
      ++elements_;
      // An element met with nothing open is a root; a second root fails the check at once.
      if (open.empty() && ++roots > 1) return false;
      if ((node.flags & xml::kNodeEmptyElement) == 0) open.push_back(node.start);
    } else if (kind == xml::kNodeEndTag) {
      if (open.empty() || node.length > xml::kMaxEndTagLen) return false;
      const int start = open.back();
      // The open element's name is read back from its start tag, just after its '<', and compared
      // with the end tag's name by length first, then by characters.
      const int name_length = xml::ParsedTagNameLength(text, length, start);
      if (name_length != node.nameLength ||
          std::char_traits<char16_t>::compare(text + start + 1, text + node.nameStart, name_length) != 0)
        return false;
      open.pop_back();
    }
  }
  // An element still open, or a text with no element at all, is ill-formed.
  return open.empty() && roots == 1;
}

void CXmlReader::ResetPosition() {
  // One Level with no parent and no current element, so the next FindElement scans from offset 0;
  // attributes_of_ at -1 discards the index, because no element starts at -1.
  levels_.assign(1, Level());
  attributes_of_ = -1;
}

int CXmlReader::NextAtDepth(int from, Element* found) const {
  xml::Tokenizer tokenizer(text_.data(), static_cast<int>(text_.size()), from);
  xml::Node node;
  for (;;) {
    const int kind = tokenizer.Next(node);
    // Every token read counts toward NodesRead, including the one that stops the scan.
    ++nodes_read_;
    if (kind == xml::kNodeElement) {
      found->start = node.start;
      found->tag_end = node.start + node.length;
      found->empty = (node.flags & xml::kNodeEmptyElement) != 0;
      // A non-empty element's end stays unknown (-1) until EndOf finds it.
      found->end = found->empty ? found->tag_end : -1;
      return tokenizer.Position();
    }
    // An end tag here closes the level's parent, so the content is over; the returned position is
    // just past that tag.
    if (kind == xml::kNodeEndTag || kind == xml::kNodeEnd || kind == xml::kNodeError) {
      found->start = -1;
      return tokenizer.Position();
    }
  }
}

int CXmlReader::EndOf(Element& element) const {
  // A known end, which is set for empty elements or by an earlier call, is returned without
  // reading.
  if (element.end >= 0) return element.end;
  // The text is well-formed: the end tag that brings the depth back is the element's.
  xml::Tokenizer tokenizer(text_.data(), static_cast<int>(text_.size()), element.tag_end);
  xml::Node node;
  int depth = 0;
  for (;;) {
    const int kind = tokenizer.Next(node);
    ++nodes_read_;
    if (kind == xml::kNodeEnd || kind == xml::kNodeError) break;
    if (kind == xml::kNodeElement && (node.flags & xml::kNodeEmptyElement) == 0) {
      ++depth;
    } else if (kind == xml::kNodeEndTag && depth-- == 0) {
      break;
    }
  }
  // The end is stored in the caller's Element, so later calls on it skip the scan.
  element.end = tokenizer.Position();
  return element.end;
}

bool CXmlReader::FindElement(const std::u16string& name) {
  if (!well_formed_ || !IsPlainName(name)) return false;
  Level& level = levels_.back();
  // The cursor went into an empty element, so there is no content to search.
  if (levels_.size() > 1 && level.parent.empty) return false;
  // The search starts after the current element's end tag, or at the level's scan offset when
  // nothing is current yet.
  int from = level.current.start >= 0 ? EndOf(level.current) : level.scan;
  for (;;) {
    Element candidate;
    const int next = NextAtDepth(from, &candidate);
    if (candidate.start < 0) {
      if (levels_.size() > 1) level.parent.end = next;  // the end tag met: OutOfElement need not read it again
      return false;
    }
    bool match = name.empty();
    if (!match) {
      int name_start = 0, name_length = 0;
      xml::TagNameAt(text_.data(), static_cast<int>(text_.size()), candidate.start, &name_start, &name_length);
      match = xml::NameMatches(text_.data() + name_start, static_cast<size_t>(name_length), name.c_str());
    }
    if (match) {
      // The match becomes current and the remembered inner child is dropped, so going into it
      // starts again at its first child.
      level.current = candidate;
      level.child = Element();
      return true;
    }
    // A candidate that does not match is skipped whole; the search goes on from its end.
    from = EndOf(candidate);
  }
}

bool CXmlReader::IntoElement() {
  const Level& level = levels_.back();
  if (level.current.start < 0) return false;
  Level inner;
  inner.parent = level.current;
  // The inner level scans from the end of the parent's start tag, which is where its content
  // starts.
  inner.scan = level.current.tag_end;
  // Going back into the element last left resumes after the child the cursor was on there.
  inner.current = level.child;
  levels_.push_back(inner);
  return true;
}

bool CXmlReader::OutOfElement() {
  if (levels_.size() < 2) return false;
  Level& level = levels_.back();
  Element parent = level.parent;
  // The end is scanned for only when it is unknown: an empty parent already has its end, and
  // FindElement records it when it reaches the end of the content.
  if (parent.end < 0) {
    // Past the rest of the content: its end tag ends the element.
    int from = level.current.start >= 0 ? EndOf(level.current) : level.scan;
    for (;;) {
      Element sibling;
      from = NextAtDepth(from, &sibling);
      if (sibling.start < 0) break;
      // Each remaining sibling is skipped whole, so the loop stops only at the parent's end tag;
      // NextAtDepth then returns the offset just past it.
      from = EndOf(sibling);
    }
    parent.end = from;
  }
  const Element child = level.current;
  levels_.pop_back();
  // The parent, with its end now known, is current again, and the inner element is kept as child
  // for a later IntoElement.
  levels_.back().current = parent;
  levels_.back().child = child;
  return true;
}

std::u16string CXmlReader::GetTagName() const {
  const Element& current = levels_.back().current;
  if (current.start < 0) return std::u16string();
  int name_start = 0, name_length = 0;
  xml::TagNameAt(text_.data(), static_cast<int>(text_.size()), current.start, &name_start, &name_length);
  return text_.substr(static_cast<size_t>(name_start), static_cast<size_t>(name_length));
}

std::u16string CXmlReader::GetAttribute(const std::u16string& name) const {
  const Element& current = levels_.back().current;
  if (current.start < 0) return std::u16string();
  // The index is rebuilt only when the current element changed; a start offset names one element,
  // and ResetPosition clears it for each new text.
  if (attributes_of_ != current.start) {
    xml::ListAttributes(text_.data(), current.tag_end, current.start, &attributes_);
    attributes_of_ = current.start;
  }
  const char16_t* text = text_.data();
  for (const xml::AttributeSpan& a : attributes_) {
    if (xml::NameMatches(text + a.nameStart, static_cast<size_t>(a.nameLength), name.c_str()))
      return xml::UnescapeText(text + a.valueStart, a.valueLength);
  }
  return std::u16string();
}
