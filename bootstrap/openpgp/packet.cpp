/*
 * Splits binary OpenPGP data into tagged packets and reads the big-endian fields inside them.
 * PacketReader::next calls readPacket until a tag passes isKnownTag; readPacket decodes one header
 * and body through a temporary FieldReader over the remaining bytes. A FieldReader hands out views
 * into the bytes it was given, while a Packet owns a copy of its body.
 */
#include "openpgp/packet.hpp"

#include <array>

#include "openpgp/failures.hpp"

namespace zorvik::openpgp {
namespace {

// Every packet type of the standard but the marker and trust packets: those PacketTag names.
// Without a default the compiler warns of a tag added there and left out here.
bool isKnownTag(int tag) {
    switch (static_cast<PacketTag>(tag)) {
        case publicKeyEncryptedSessionKeyTag:
        case signatureTag:
        case symmetricKeyEncryptedSessionKeyTag:
        case onePassSignatureTag:
        case secretKeyTag:
        case publicKeyTag:
        case secretSubkeyTag:
        case compressedDataTag:
        case encryptedDataTag:
        case literalDataTag:
        case userIdTag:
        case publicSubkeyTag:
        case userAttributeTag:
        case integrityProtectedDataTag:
        case modificationDetectionCodeTag:
            return true;
    }
    return false;
}

}  // namespace

Result<std::string_view> FieldReader::bytes(std::size_t count) {
    // Checked before anything is taken, since substr would quietly return fewer bytes; a failed
    // read leaves the position unchanged.
    if (rest_.size() < count) return unexpectedEof();
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return taken;
}

Result<std::uint32_t> FieldReader::number(std::size_t width) {
    const std::string_view raw = TRY(bytes(width));
    std::uint32_t value = 0;
    // The cast stops a byte of 0x80 or more from being sign-extended over the higher bits. Bytes
    // 01 02 give 258.
    for (const char c : raw) value = value << 8 | std::uint8_t(c);
    return value;
}

Result<std::string_view> FieldReader::mpi() {
    const std::uint32_t bits = TRY(number(2));
    // The prefix counts bits, so it is rounded up to whole bytes: 9 bits take 2.
    std::string_view value = TRY(bytes((bits + 7) / 8));
    while (!value.empty() && value.front() == 0) value.remove_prefix(1);
    return value;
}

Result<std::optional<Packet>> PacketReader::next() {
    while (!rest_.empty()) {
        Packet packet = TRY(readPacket());
        // A skipped packet has still been read whole, so a truncated one fails even when its type
        // is unknown.
        if (isKnownTag(packet.tag)) return packet;
    }
    return std::nullopt;
}

Result<Packet> PacketReader::readPacket() {
    FieldReader fields(rest_);
    const std::uint8_t header = TRY(fields.number(1));
    if (!(header & 0x80)) return invalidData("tag byte does not have MSB set");
    Packet packet;
    if (header & 0x40) {
        packet.tag = header & 0x3F;
        // New format: a body may come in parts, each but the last with a power-of-two length.
        while (true) {
            const std::uint32_t first = TRY(fields.number(1));
            std::uint32_t length = 0;
            bool partial = false;
            if (first < 192) {
                length = first;
            } else if (first < 224) {
                // Continues where the one-byte form stops: 192, 0 gives 192 and 193, 5 gives 256 +
                // 5 + 192 = 453.
                length = ((first - 192) << 8) + TRY(fields.number(1)) + 192;
            } else if (first < 255) {
                // The low five bits are the exponent: 233 gives 1 << 9 = 512 bytes, then another
                // length follows.
                length = 1u << (first & 0x1F);
                partial = true;
            } else {
                length = TRY(fields.number(4));
            }
            packet.body += TRY(fields.bytes(length));
            if (!partial) break;
        }
    } else {
        packet.tag = (header >> 2) & 0x0F;
        constexpr std::array<std::size_t, 3> widths = {1, 2, 4};
        const int lengthType = header & 3;
        // Length type 3 states no length: the body takes all remaining bytes, so no packet can
        // follow it.
        const std::size_t length = lengthType == 3 ? fields.rest().size() : TRY(fields.number(widths[lengthType]));
        packet.body = TRY(fields.bytes(length));
    }
    // Reached only when the whole packet was read; after a failure the reader still stands at that
    // packet's start.
    rest_ = fields.rest();
    return packet;
}

}  // namespace zorvik::openpgp
