#pragma once

#include <string_view>

namespace loadgen {

// How the server's messages arrive, as its answer to our permessage-deflate offer says.
enum class ServerCompression {
    None,
    // Each message is compressed on its own (server_no_context_takeover): one message can
    // be read in part and the rest dropped unread.
    EachMessageAlone,
    // Messages refer back to earlier ones: every byte must be inflated to read the next.
    SharedContext,
};

// Reads the Sec-WebSocket-Extensions header of the handshake response.
ServerCompression serverCompression(std::string_view extensionsHeader);

} // namespace loadgen
