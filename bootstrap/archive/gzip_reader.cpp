/*
 * Decompresses gzip data on demand: open consumes input until the first header is complete, and
 * read then alternates between refilling the input buffer and inflating into the caller's memory.
 */
#include "archive/gzip_reader.hpp"

namespace zorvik {
Result<std::unique_ptr<GzipReader>> GzipReader::open(ByteReader& input) {
    auto inflater = GzipInflater::create();
    if (!inflater) return gzipFail(inflater.error());
    std::unique_ptr<GzipReader> reader(new GzipReader(input, std::move(*inflater)));
    while (true) {
        if (reader->inflater_->inputLeft() == 0 && TRY(reader->refill()) == 0) return unexpectedEof();
        const auto headerDone = reader->inflater_->inflateHeader();
        if (!headerDone) return gzipFail(headerDone.error());
        if (*headerDone) return reader;
    }
}

Result<size_t> GzipReader::read(char* data, size_t size) {
    if (size == 0) return 0;
    while (true) {
        // A full output buffer may leave decoded bytes inside zlib: drain them first.
        if (inflater_->inputLeft() == 0 && !inflater_->outputPending() && TRY(refill()) == 0) {
            // Input that ends inside a member is truncated; between members it is the regular end,
            // reported as 0.
            if (inflater_->inMember()) return unexpectedEof();
            return 0;
        }
        const auto produced = inflater_->inflate(data, size);
        if (!produced) return gzipFail(produced.error());
        // Inflating may consume input yet yield no bytes. The loop goes on then, because returning
        // 0 would signal the end.
        if (*produced > 0) return *produced;
    }
}

// Overwrites inputBuffer_, so it is called only once inputLeft() is 0.
Result<size_t> GzipReader::refill() {
    const size_t count = TRY(input_.read(inputBuffer_.data(), inputBuffer_.size()));
    inflater_->setInput({inputBuffer_.data(), count});
    return count;
}

}  // namespace zorvik
