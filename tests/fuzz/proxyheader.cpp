#include "network/proxyheader.h"

#include "network/clientaddress.h"

#include <cstdint>

// What a trusted proxy opens with. A header read whole is read the same from its own bytes alone
// (nothing behind it was looked at), and the client it names is a plain address without a zone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProxyHeader header = readProxyHeader(received);
    if (header.status != ProxyHeader::Status::Complete)
        return 0;
    if (header.length <= 0 || header.length > received.size())
        __builtin_trap();
    const ProxyHeader alone = readProxyHeader(received.left(header.length));
    if (alone.status != header.status || alone.length != header.length ||
        alone.source != header.source)
        __builtin_trap();
    if (!header.source.isNull() &&
        (!header.source.scopeId().isEmpty() || plainAddress(header.source) != header.source))
        __builtin_trap();
    return 0;
}
