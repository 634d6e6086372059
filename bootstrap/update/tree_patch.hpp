#pragma once

#include <string>

#include "base/error.hpp"
#include "update/tree_changes.hpp"

namespace zorvik {

class ConfinedTree;

// Makes the tree hold what the changes name: removes the entries gone (a folder only when
// empty, so that what the player put in it stays), makes the folders and links, copies the
// files whose mode changed, and writes the fetched files from their frames, which lie in the
// frames' file at their offsets in the payload, each decoded alone. Every file is written under
// a temporary name beside its place and renamed onto it once whole and its SHA-256 is the
// index's; what is in the way of an entry of another kind goes first. The first failure: the
// file system's, a frame's that does not decode, "content differs from the file index: PATH",
// or "frame lacks a file of the file index: PATH".
Result<> applyTreeChanges(ConfinedTree& tree, const TreeChanges& changes, int frames, const std::string& framesPath);

}  // namespace zorvik
