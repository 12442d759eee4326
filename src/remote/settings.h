// What the remote engines take from the program's surroundings: the ssh configuration file, the
// S3 endpoint, an extra certificate authority bundle and the HTTP time-outs. The program fills it
// once at start-up with the other engine settings; engines only read the copy they are given.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "remote/address.h"

namespace quorvel {

struct RemoteSettings {
    // Handed to ssh as "-F <file>" (QUORVEL_SSH_CONFIG).
    std::optional<std::string> ssh_config;
    // The host s3:// addresses map onto (QUORVEL_S3_ENDPOINT).
    std::string s3_endpoint{kS3GlobalEndpoint};
    // A certificate bundle used instead of the system's (QUORVEL_CA_BUNDLE); verification stays
    // on either way. Tests point it at a certificate authority they make themselves.
    std::optional<std::string> ca_bundle;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    // A read from a connection that receives nothing for this long fails.
    std::chrono::milliseconds read_timeout{std::chrono::seconds(60)};

    bool operator==(const RemoteSettings&) const = default;

    // Reads the variables through `lookup` (null: not set); the program does this once at
    // start-up, as part of its engine settings.
    static RemoteSettings from_variables(const std::function<const char*(const char*)>& lookup);
};

}  // namespace quorvel
