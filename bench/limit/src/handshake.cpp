/*
 * Answers a WebSocket opening handshake by scanning the request head's header lines. forEachItem
 * splits each matching header into trimmed items. answerHandshake collects the key, the deflate
 * offer and the subprotocol from those items, and acceptKey derives the accept value. The response
 * is built whole, ending in its blank line.
 */
#include "handshake.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>

namespace limit {

namespace {

constexpr std::string_view kSubprotocol = "grellow.v1";

// ranges::equal is false for different lengths, so this is an exact ASCII match that ignores case.
bool sameLetters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The trailing '\r' is cut because lines are split on '\n' only.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The comma-separated items of every header line named `name`, each trimmed and cut at its
// first ';' (an extension's parameters do not matter here).
template <typename Visit>
void forEachItem(std::string_view head, std::string_view name, Visit visit)
{
    // Starting at the first '\n' skips the request line. Example: 'Sec-WebSocket-Extensions:
    // permessage-deflate; client_max_window_bits' yields the single item 'permessage-deflate'.
    std::size_t lineStart = head.find('\n');
    while (lineStart != std::string_view::npos) {
        const std::size_t lineEnd = head.find('\n', lineStart + 1);
        const std::string_view line = head.substr(lineStart + 1, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart - 1);
        lineStart = lineEnd;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !sameLetters(trimmed(line.substr(0, colon)), name))
            continue;
        std::string_view items = line.substr(colon + 1);
        while (!items.empty()) {
            const std::size_t comma = items.find(',');
            const std::string_view item = items.substr(0, comma);
            visit(trimmed(item.substr(0, item.find(';'))));
            items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
        }
    }
}

} // namespace

std::string acceptKey(std::string_view key)
{
    // Appends the fixed RFC 6455 GUID, hashes with SHA-1 and base64-encodes the 20-byte digest
    // into 4*((20+2)/3) = 28 characters.
    const std::string keyed = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    EVP_Digest(keyed.data(), keyed.size(), digest, &digestSize, EVP_sha1(), nullptr);
    std::string encoded(4 * ((digestSize + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(digestSize));
    return encoded;
}

std::optional<Handshake> answerHandshake(std::string_view head)
{
    std::string_view key;
    // The last key item seen wins. key views into head, which outlives the call to acceptKey. The
    // version header is not checked.
    forEachItem(head, "sec-websocket-key", [&](std::string_view item) { key = item; });
    if (key.empty())
        return std::nullopt;
    Handshake handshake;
    bool subprotocol = false;
    // Items must equal the expected names exactly, so 'permessage-deflated' or another protocol
    // version is not agreed to.
    forEachItem(head, "sec-websocket-extensions", [&](std::string_view item) { handshake.deflate |= item == "permessage-deflate"; });
    forEachItem(head, "sec-websocket-protocol", [&](std::string_view item) { subprotocol |= item == kSubprotocol; });
    handshake.response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
        + acceptKey(key) + "\r\n";
    if (handshake.deflate)
        handshake.response += "Sec-WebSocket-Extensions: permessage-deflate; server_no_context_takeover\r\n";
    if (subprotocol)
        handshake.response += "Sec-WebSocket-Protocol: " + std::string(kSubprotocol) + "\r\n";
    handshake.response += "\r\n";
    return handshake;
}

} // namespace limit
