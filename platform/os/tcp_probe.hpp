#pragma once

#include "platform/result.hpp"

#include <chrono>
#include <string_view>

namespace lumenfold::os {

class TcpProbe {
public:
    virtual ~TcpProbe() = default;
    // Opens a TCP connection to `address` ("a.b.c.d:port") and closes it again at once, sending
    // nothing. Succeeds when the connection is established within `timeout`; a refusal, any
    // socket error or no answer in time is a failure. Blocks the caller for at most `timeout`.
    virtual Status connect(std::string_view address, std::chrono::milliseconds timeout) = 0;
};

} // namespace lumenfold::os
