// The bounds every XML document the program reads must keep before the
// toolkit builds a tree of it: the toolkit frees a tree recursively, so a
// document nested deep enough crashes the program when the tree goes. The
// document is run through expat first (counting open elements, entities'
// elements included) and refused beyond the bounds.
#pragma once

#include <cstddef>

namespace desktop {

constexpr size_t kXmlMaxDepth = 256;
// For documents that come from the network (the update description).
constexpr size_t kDownloadedXmlMaxSize = 1 << 20;

// True when data is well-formed XML of at most maxSize bytes whose elements
// nest at most kXmlMaxDepth deep; false otherwise, without building a tree.
bool XmlWithinLimits(const char* data, size_t size, size_t maxSize);

}  // namespace desktop
