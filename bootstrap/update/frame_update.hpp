#pragma once

#include <string>

#include "base/error.hpp"
#include "update/update_step.hpp"

namespace zorvik {

struct UpdateSource;

// An indexed step's destination brought to its index's tree by fetching, with range requests,
// only the frames of the payload that hold what differs on disk. The payload and its index come
// from the same signed manifest: the index's digest is pinned beside the payload's signature,
// and every file written is checked against the index's SHA-256.

// The step's index as the server has it, <src>.index?<digest>, from the source's mirrors when
// its server fails it; the fetch's failure, or "file index does not match the manifest: SRC".
Result<std::string> fetchFileIndex(const UpdateStep& step, const UpdateSource& source);

// Updates a destination that keeps the index it was installed from: fetches the new index,
// compares the tree with it and, when the frames needed are under half of the payload, fetches
// them, calls beforeChange, removes the recorded signature, changes the tree, puts it on disk,
// keeps the new index and its record, and records the signature last. False when it was not
// tried: no kept index, or too much changed. The first failure.
Result<bool> updateByFrames(const UpdateStep& step, const UpdateSource& source, const BeforeChange& beforeChange);

// Puts back what differs on disk from the installed index (a file missing, cut or altered, a
// link or folder gone), fetching the frames of the files; the recorded signature stays, entries
// the index does not have stay. Logs what it repaired and the bytes that cost. The first failure.
Result<> repairByFrames(const UpdateStep& step, const UpdateSource& source);

// After a full install: keeps the step's index and the record of what was installed from it, so
// that the next release can be fetched by frames. The first failure.
Result<> keepFileIndex(const UpdateStep& step, const UpdateSource& source);

}  // namespace zorvik
