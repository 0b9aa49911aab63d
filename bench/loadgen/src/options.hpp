#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "client.hpp"

namespace loadgen {

struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 10001;
    int clients = 50;
    double durationSeconds = 60;
    double warmupSeconds = 10;
    int batchSize = 50;
    int batchPauseMs = 100;
    double connectTimeoutSeconds = 10;
    pid_t serverPid = 0;
    ReadPath readPath = ReadPath::Raw;
    bool offerDeflate = true;
    Protocol protocol = Protocol::Text;
    // The first this many clients rebuild the world and check it (event protocol only).
    int verifyingClients = 0;
    // Where one client's step messages in the window are written (event protocol only).
    std::string recordFile;
    unsigned seed = 1;
};

// Parses the command line; on failure or --help returns nothing and sets message
// (the usage text, or the error followed by it).
std::optional<Options> parseOptions(const std::vector<std::string>& arguments, std::string& message);

} // namespace loadgen
