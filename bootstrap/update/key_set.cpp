#include "update/key_set.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "update/key_set_format.hpp"
#include "update/manifest.hpp"

namespace zorvik {
namespace {

constexpr std::string_view ringFirstLine = "-----BEGIN PGP PUBLIC KEY BLOCK-----";

std::unexpected<Error> malformedKeySet(std::string_view why) { return fail(fmt::format("malformed key set: {}", why)); }

// Reads the header line by line from the front of the text.
class HeaderReader {
public:
    explicit HeaderReader(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> line() {
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }
    // The field's value when the next line is "NAME: VALUE", which it then takes.
    std::optional<std::string_view> field(std::string_view name) {
        const std::string prefix = fmt::format("{}: ", name);
        if (!rest_.starts_with(prefix)) return std::nullopt;
        rest_.remove_prefix(prefix.size());
        return line();
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// A plain decimal without sign or leading zeros from 1 to highest.
template <typename Number>
std::optional<Number> plainNumber(std::optional<std::string_view> text, Number highest) {
    if (!text || text->starts_with('0')) return std::nullopt;
    const std::optional<Number> number = decimalOf<Number>(*text);
    if (!number || *number < 1 || *number > highest) return std::nullopt;
    return number;
}

}  // namespace

std::string encodeKeySet(const KeySet& set) {
    std::string header = fmt::format("{}\n{}: {}\n{}: {}\n", keySetFirstLine, numberField, set.number, thresholdField,
                                     set.trusted.threshold);
    if (set.serialFloor) header += fmt::format("{}: {}\n", serialFloorField, *set.serialFloor);
    return header + "\n" + set.trusted.armoredRing;
}

Result<KeySet> decodeKeySet(std::string_view bytes, const std::string& identity) {
    HeaderReader header(bytes);
    if (header.line() != keySetFirstLine) return malformedKeySet(fmt::format("first line is not {}", keySetFirstLine));
    KeySet set;
    const auto number = plainNumber<std::uint64_t>(header.field(numberField), maxSerial);
    if (!number) return malformedKeySet(fmt::format("no {} from 1", numberField));
    const auto threshold = plainNumber<int>(header.field(thresholdField), maxThreshold);
    if (!threshold) return malformedKeySet(fmt::format("no {} from 1 to {}", thresholdField, maxThreshold));
    if (header.rest().starts_with(serialFloorField)) {
        set.serialFloor = plainNumber<std::uint64_t>(header.field(serialFloorField), maxSerial);
        if (!set.serialFloor)
            return malformedKeySet(fmt::format("{} is no serial up to {}", serialFloorField, maxSerial));
    }
    if (header.line() != "") return malformedKeySet("no empty line after the header");
    if (!header.rest().starts_with(ringFirstLine))
        return malformedKeySet("no armored public key block after the header");
    set.number = *number;
    set.trusted = {std::string(header.rest()), identity, *threshold};
    return set;
}

Result<KeySet> checkNextKeySet(const KeySet& current, std::string_view bytes, const UpdateSignature& signature) {
    const std::uint64_t number = current.number + 1;
    // Nothing is read from a file that the trusted keys did not sign.
    if (Result<> old = signature.VerifyPayload(bytes, current.trusted); !old)
        return keySetFailure(number, std::move(old.error()));
    Result<KeySet> next = decodeKeySet(bytes, current.trusted.identity);
    if (!next) return keySetFailure(number, std::move(next.error()));
    // A set published at another set's place would otherwise pass: each signed its own file.
    if (next->number != number) return keySetFailure(number, Error{.text = fmt::format("numbered {}", next->number)});
    if (Result<> own = signature.VerifyPayload(bytes, next->trusted); !own)
        return keySetFailure(number, std::move(own.error()));
    return next;
}

std::unexpected<Error> keySetFailure(std::uint64_t number, Error failure) {
    failure.text = fmt::format("key set {}: {}", number, failure.text);
    return std::unexpected(std::move(failure));
}

}  // namespace zorvik
