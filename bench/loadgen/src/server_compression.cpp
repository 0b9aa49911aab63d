/*
 * Maps the server's Sec-WebSocket-Extensions answer to a ServerCompression, using Beast's
 * extension-list parser and case-insensitive name matching.
 */
#include "server_compression.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace loadgen {

ServerCompression serverCompression(std::string_view extensionsHeader)
{
    using boost::beast::iequals;
    // Only the first permessage-deflate entry counts; an empty header, or one without that entry,
    // yields None.
    for (const auto& extension : boost::beast::http::ext_list(boost::beast::string_view(extensionsHeader.data(), extensionsHeader.size()))) {
        if (!iequals(extension.first, "permessage-deflate"))
            continue;
        for (const auto& parameter : extension.second) {
            // The parameter's value, if any, is ignored; only its name matters.
            if (iequals(parameter.first, "server_no_context_takeover"))
                return ServerCompression::EachMessageAlone;
        }
        return ServerCompression::SharedContext;
    }
    return ServerCompression::None;
}

} // namespace loadgen
