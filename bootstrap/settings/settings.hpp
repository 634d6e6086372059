#pragma once

// The program's built-in settings, from the ZORVIK_* CMake cache variables. They are defined
// in one generated source file, so that a variant of the program (tests, demo) differs in
// that one object file only.
namespace zorvik::settings {

extern const char contentServer[];    // hosts, each optionally with :port, ";" between them
extern const char publicKeyRing[];    // armored OpenPGP public key block
extern const char signerIdentity[];   // the user ID the signing key must carry
extern const int signatureThreshold;  // how many different keys of the ring must have signed
extern const char communityLink[];    // shown with unexpected errors
extern const char extraCaFile[];      // test builds only: one more trusted CA; empty otherwise

}  // namespace zorvik::settings
