#include "network/pageserver.h"

#include "websocket/requesthead.h"

#include <cstdint>

// A plain HTTP request head on the game port: the page, health, readiness, metrics or nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PageServer pages;
    const RequestHead head(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const PageServer::Answer answer = pages.answer(head);
    if (!answer.bytes.startsWith("HTTP/1.1 "))
        __builtin_trap();
    return 0;
}
