#pragma once

#include <string>

namespace zorvik::test {

// The community link built into every test variant of the program.
inline constexpr char variantCommunityLink[] = "https://zorvik.example/community";

// Builds a variant of the program named zorvik-bootstrap-NAME whose built-in settings name the
// content server ("127.0.0.1:PORT"), the key ring file and how many of its keys must sign, the
// test signer and the test CA; returns its path. Builds in the build tree, so tests that call
// it hold the build_tree lock.
std::string buildVariant(const std::string& name, const std::string& server, const std::string& keyRingFile,
                         int threshold = 1);

}  // namespace zorvik::test
