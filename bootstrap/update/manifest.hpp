#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/update_step.hpp"

namespace zorvik {

// The manifest document: its steps in document order. The steps are shared by reference with
// the list of steps selected for this platform, which edits them in place.
struct Manifest {
    std::vector<std::shared_ptr<UpdateStep>> V1;
};

// Decodes a verified manifest document into fresh steps. Empty and null documents, and ones
// without steps, give none. Fails with the YAML parser's error for malformed YAML; with one
// error listing every value of the wrong kind and every key given twice, each with its line;
// or when aliases make the document decode to more than a bounded size.
Result<Manifest> decodeManifest(std::string_view document);

}  // namespace zorvik
