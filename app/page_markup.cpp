/*
 * Parses HTML with Gumbo and writes the tree back as markup in one uniform shape: upper-case tag
 * names, quoted attribute values, and line breaks placed by block structure instead of by the
 * source. DocumentMarkup owns the parse result and hands its root to WriteInnerMarkup, which walks
 * the tree with a stack of Frames and appends to a single string. The node tests decide about
 * whitespace, escaping and end tags. The html bytes must stay alive during the walk, because
 * unknown tag names are read from them.
 */
#include "app/page_markup.h"

#include <gumbo.h>

#include <memory>
#include <string_view>
#include <vector>

#include "app/Sub.h"

namespace zkw {
namespace {

bool IsHtmlElement(const GumboNode* node, std::initializer_list<GumboTag> tags) {
  // The type is tested first because node->v is a union: v.element may be read only for elements
  // and templates.
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return false;
  // An SVG or MathML element can share a tag with an HTML one and must not be treated as block,
  // void or raw text.
  if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  for (GumboTag tag : tags)
    if (node->v.element.tag == tag) return true;
  return false;
}

// Block elements get a line break before them when content precedes them, and blank text directly
// beside them is dropped.
bool IsBlock(const GumboNode* node) {
  return IsHtmlElement(
      node, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,   GUMBO_TAG_BLOCKQUOTE,
             GUMBO_TAG_BODY,    GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER,  GUMBO_TAG_DD,
             GUMBO_TAG_DIV,     GUMBO_TAG_DL,      GUMBO_TAG_DT,      GUMBO_TAG_FIELDSET,
             GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,  GUMBO_TAG_FORM,    GUMBO_TAG_H1,
             GUMBO_TAG_H2,      GUMBO_TAG_H3,      GUMBO_TAG_H4,      GUMBO_TAG_H5,
             GUMBO_TAG_H6,      GUMBO_TAG_HEAD,    GUMBO_TAG_HEADER,  GUMBO_TAG_HR,
             GUMBO_TAG_LI,      GUMBO_TAG_MAIN,    GUMBO_TAG_NAV,     GUMBO_TAG_OL,
             GUMBO_TAG_P,       GUMBO_TAG_PRE,     GUMBO_TAG_SECTION, GUMBO_TAG_TABLE,
             GUMBO_TAG_TBODY,   GUMBO_TAG_TD,      GUMBO_TAG_TFOOT,   GUMBO_TAG_TH,
             GUMBO_TAG_THEAD,   GUMBO_TAG_TR,      GUMBO_TAG_UL});
}

// These get a start tag only; WriteInnerMarkup pushes no frame for them, so neither children nor
// an end tag follow.
bool IsVoid(const GumboNode* node) {
  return IsHtmlElement(
      node, {GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
             GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMG,
             GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_PARAM,
             GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR});
}

// The text of these elements is not parsed for entities in HTML, so escaping it would change the
// script or style itself.
bool IsRawTextParent(const GumboNode* node) {
  return node && IsHtmlElement(node, {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE});
}

bool IsText(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA ||
         node->type == GUMBO_NODE_WHITESPACE;
}

bool IsBlank(const GumboNode* node) {
  if (!IsText(node)) return false;
  // A no-break space is not in this list, so a cell holding only that counts as content. An empty
  // text counts as blank.
  for (const char* p = node->v.text.text; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\f' && *p != '\r') return false;
  return true;
}

const GumboNode* Child(const GumboVector& children, std::size_t i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

std::string TagName(const GumboElement& element) {
  std::string name;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(element.tag);
  } else {
    // Unknown names come from the source bytes; keep the markup valid UTF-8 all the same.
    GumboStringPiece piece = element.original_tag;
    // Narrows the piece from the whole source tag, with brackets and attributes, to the name
    // alone.
    gumbo_tag_from_original_text(&piece);
    const std::string_view source(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    for (std::size_t i = 0; i < source.size();) {
      const std::size_t start = i;
      // The loop has no increment of its own and relies on ExactKey to move i forward through the
      // pointer; start keeps where the step began. A result above 0x10FFFF, the last Unicode code
      // point, is replaced by U+FFFD, otherwise the source bytes are copied.
      if (ExactKey(source, i, &i) > 0x10FFFF)
        name += "\xEF\xBF\xBD";
      else
        name.append(source.substr(start, i - start));
    }
  }
  // Changes ASCII letters only, so "td" becomes "TD" and the bytes of other characters stay
  // intact.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// One pass over the source, so an '&' that is written as part of an entity is not escaped again.
void AppendEscaped(std::string& out, const char* text, bool attribute) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute)
          out += "&quot;";
        else
          out += '"';
        break;
      default:
        // U+00A0 is the two bytes C2 A0 in UTF-8. Looking at p[1] stays within the text, since at
        // worst it is the closing NUL; the extra ++p skips the second byte.
        if (p[0] == '\xC2' && p[1] == '\xA0') {
          out += "&nbsp;";
          ++p;
        } else {
          out += *p;
        }
    }
  }
}

void AppendStartTag(std::string& out, const GumboElement& element, const std::string& name) {
  out += '<';
  out += name;
  for (std::size_t i = 0; i < element.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    out += ' ';
    // Gumbo keeps the prefix of such attributes apart from the name, so it is put back here:
    // "href" in the XLink namespace is written as "xlink:href".
    switch (attr->attr_namespace) {
      case GUMBO_ATTR_NAMESPACE_XLINK:
        out += "xlink:";
        break;
      case GUMBO_ATTR_NAMESPACE_XML:
        out += "xml:";
        break;
      case GUMBO_ATTR_NAMESPACE_XMLNS:
        // The plain xmlns attribute is in this namespace too and would otherwise come out as
        // "xmlns:xmlns".
        if (std::string_view(attr->name) != "xmlns") out += "xmlns:";
        break;
      case GUMBO_ATTR_NAMESPACE_NONE:
        break;
    }
    out += attr->name;
    out += "=\"";
    // Values are escaped like text as well, so no tag mark ever stands inside a tag.
    AppendEscaped(out, attr->value, true);
    out += '"';
  }
  out += '>';
}

// Children of one element still to be written; an explicit stack, since pages may nest deep.
struct Frame {
  // Must be an element or a template, as its children are read through v.element.
  const GumboNode* Parent;
  std::string EndTag;  // empty for the document element, whose own tags are not written
  std::size_t Next = 0;
  bool SeenContent = false;  // an element or non-blank text among the siblings written so far
};

void WriteInnerMarkup(std::string& out, const GumboNode* root) {
  std::vector<Frame> stack;
  stack.push_back({root, {}});
  while (!stack.empty()) {
    // This reference is invalid once the stack grows, so the push_back below has to stay the last
    // step that follows its use.
    Frame& frame = stack.back();
    const GumboVector& children = frame.Parent->v.element.children;
    if (frame.Next == children.length) {
      out += frame.EndTag;
      stack.pop_back();
      continue;
    }
    // Next moves on before a child is pushed, so the walk resumes with the following sibling when
    // that child's frame is popped.
    const std::size_t i = frame.Next++;
    const GumboNode* node = Child(children, i);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        if (IsRawTextParent(frame.Parent)) {
          out += node->v.text.text;
          break;
        }
        if (IsBlank(node)) {
          // Only the direct neighbours count. Blank text that is kept, as between two inline
          // elements, is written but does not set SeenContent.
          const bool nextToBlock = (i > 0 && IsBlock(Child(children, i - 1))) ||
                                   (i + 1 < children.length && IsBlock(Child(children, i + 1)));
          if (nextToBlock) break;
        } else {
          frame.SeenContent = true;
        }
        AppendEscaped(out, node->v.text.text, false);
        break;
      case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += node->v.text.text;
        out += "-->";
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        // For a row with two cells and a space between them, the space is dropped, the first cell
        // gets no break and the second does: <TD>a</TD>, CR LF, <TD>b</TD>.
        if (IsBlock(node) && frame.SeenContent) out += "\r\n";
        frame.SeenContent = true;
        const std::string name = TagName(node->v.element);
        AppendStartTag(out, node->v.element, name);
        // The end tag is stored now and written when the frame runs out of children, which is at
        // once for an empty element.
        if (!IsVoid(node)) stack.push_back({node, "</" + name + ">"});
        break;
      }
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
}

}  // namespace

std::string DocumentMarkup(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors are of no use here and cost memory
  // Gumbo has to free the tree with the options it was built with. The lambda refers to options,
  // which is declared before output and so outlives it.
  auto destroy = [&options](GumboOutput* output) { gumbo_destroy_output(&options, output); };
  std::unique_ptr<GumboOutput, decltype(destroy)> output(
      gumbo_parse_with_options(&options, html.data(), html.size()), destroy);
  std::string markup;
  // Without a parse result or a root, the markup stays empty and no error is raised.
  if (output && output->root) WriteInnerMarkup(markup, output->root);
  return markup;
}

}  // namespace zkw
