#include "app/request_log.hpp"

#include <fmt/format.h>

namespace zorvik {

RequestObserver logRequests(RunLog log) {
    return [log = std::move(log)](const RequestRecord& request) {
        const auto milliseconds = request.duration.count();
        if (request.status == 0) {
            log.write(fmt::format("GET {}: no response after {} ms", request.url, milliseconds));
            return;
        }
        const bool reused = request.connection == RequestRecord::Connection::Reused;
        log.write(fmt::format("GET {}: {}, {} bytes, {} ms, {} connection", request.url, request.status, request.bytes,
                              milliseconds, reused ? "reused" : "new"));
    };
}

}  // namespace zorvik
