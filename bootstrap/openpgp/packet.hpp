#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorvik::openpgp {

enum PacketTag : int {
    publicKeyEncryptedSessionKeyTag = 1,
    signatureTag = 2,
    symmetricKeyEncryptedSessionKeyTag = 3,
    onePassSignatureTag = 4,
    secretKeyTag = 5,
    publicKeyTag = 6,
    secretSubkeyTag = 7,
    compressedDataTag = 8,
    encryptedDataTag = 9,
    literalDataTag = 11,
    userIdTag = 13,
    publicSubkeyTag = 14,
    userAttributeTag = 17,
    integrityProtectedDataTag = 18,
    modificationDetectionCodeTag = 19,
};

struct Packet {
    int tag = 0;
    std::string body;
};

// Reads the packets of a decoded armor body in order, in old and new header forms with every
// length form. Packets of types this reader does not know are skipped.
class PacketReader {
public:
    // The bytes must outlive the reader.
    explicit PacketReader(std::string_view bytes) : rest_(bytes) {}
    // The next known packet, nullopt at the end, "unexpected EOF" on a truncated packet.
    Result<std::optional<Packet>> next();

private:
    Result<Packet> readPacket();
    std::string_view rest_;
};

// Big-endian reading of the fields inside a packet body; every read is bounds-checked.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : rest_(bytes) {}
    bool empty() const { return rest_.empty(); }
    std::string_view rest() const { return rest_; }
    Result<std::string_view> bytes(std::size_t count);
    Result<std::uint32_t> number(std::size_t width);  // width of 1 to 4 bytes
    // A multiprecision integer: its big-endian bytes without leading zero bytes.
    Result<std::string_view> mpi();

private:
    std::string_view rest_;
};

}  // namespace zorvik::openpgp
